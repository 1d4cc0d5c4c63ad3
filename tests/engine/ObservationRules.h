#pragma once

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <vector>

namespace velvik::testing {

// One observable field: assigning it the value it holds, then another value.
template <class Object>
struct FieldCase {
    const char* name;
    void (Object::*signal)();
    std::function<void(Object&)> assignSame;
    std::function<void(Object&)> assignOther;
    bool alwaysReports;
};

// A field that compares reports only a different value; one that always reports, both.
template <class Object>
void expectObservationRules(Object& object, const std::vector<FieldCase<Object>>& cases) {
    for (const FieldCase<Object>& field : cases) {
        SCOPED_TRACE(field.name);
        int reports = 0;
        const auto connection = QObject::connect(&object, field.signal, [&] { ++reports; });
        field.assignSame(object);
        EXPECT_EQ(reports, field.alwaysReports ? 1 : 0) << "equal value";
        field.assignOther(object);
        EXPECT_EQ(reports, field.alwaysReports ? 2 : 1) << "different value";
        QObject::disconnect(connection);
    }
}

}  // namespace velvik::testing
