#pragma once

#include <cassert>
#include <cstdint>
#include <utility>
#include <variant>

namespace velvik::fileio {

// The one error type of document files and image import/export. The raw values are the
// error codes shown to the user, so they never change.
enum class DocumentIOError : std::int32_t { exportFailed = 0, loadFailed = 1, saveFailed = 2 };

// Either a value or the DocumentIOError that prevented it. File operations return this
// instead of throwing.
template <class T>
class IOResult {
public:
    IOResult(T value) : state_(std::move(value)) {}
    IOResult(DocumentIOError error) : state_(error) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    // The error; only when !ok().
    DocumentIOError error() const {
        assert(!ok());
        return std::get<DocumentIOError>(state_);
    }
    // The value; only when ok().
    T& value() & {
        assert(ok());
        return std::get<T>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<T>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<T>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, DocumentIOError> state_;
};

// The result of an operation that gives nothing but may fail.
struct Done {};
using IOStatus = IOResult<Done>;

}  // namespace velvik::fileio
