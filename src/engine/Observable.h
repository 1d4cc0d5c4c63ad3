#pragma once

#include <utility>

namespace velvik {

// The two setter rules of observable model fields. signal is the field's <field>Changed
// signal (a member function of object without arguments).

// "Compares": an equal value is stored silently; any other is stored and reported.
// Returns whether the value changed.
template <class Object, class T, class U>
bool storeCompared(Object* object, T& field, U&& value, void (Object::*signal)()) {
    if (field == value) {
        field = std::forward<U>(value);
        return false;
    }
    field = std::forward<U>(value);
    (object->*signal)();
    return true;
}

// "Always reports": every assignment is stored and reported.
template <class Object, class T, class U>
void storeReported(Object* object, T& field, U&& value, void (Object::*signal)()) {
    field = std::forward<U>(value);
    (object->*signal)();
}

}  // namespace velvik
