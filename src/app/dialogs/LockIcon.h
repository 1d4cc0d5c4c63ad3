#pragma once

#include <QIcon>

namespace velvik {

// A padlock drawn in code for the Image Size aspect lock: closed, or with its shackle open.
QIcon lockIcon(bool locked);

}  // namespace velvik
