/*
 * Lets a function hand back either a value or an error message without throwing. A caller tests
 * the result before reading the matching side; QF_TRY and QF_TRY_VOID do that test and leave the
 * enclosing function early, relying on Error converting implicitly into whatever Result that
 * function returns. QF_CHECK takes the other path, for conditions no caller is expected to handle:
 * it prints to stderr and aborts.
 */
#pragma once

// Errors as values. Result<T> holds a T or an Error whose message is the exact text the caller sees.
// Member names follow std::expected so the type can be swapped for it later.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace qf {

// A type of its own rather than a bare string, so that Result<std::string> can tell a value from a
// failure by type.
struct Error {
    std::string message;
};

template<class T> class [[nodiscard]] Result {
public:
    // Implicit, so a function can end with a plain `return value;`.
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    // Must stay implicit: the macros return a bare Error, which has to become a Result of a
    // different T.
    Result(Error error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }
    // Takes anything T can be built from, such as a string literal for Result<std::string>. The
    // excluded types go to the two constructors above.
    template<class U>
    requires(std::is_constructible_v<T,
                 U&&> && !std::is_same_v<std::decay_t<U>, T> && !std::is_same_v<std::decay_t<U>, Error>)
        Result(U&& value)
        : m_storage(std::in_place_index<0>, T(std::forward<U>(value)))
    {
    }

    bool has_value() const { return m_storage.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Throws std::bad_variant_access when the result holds an error, so test has_value() first.
    T& value() & { return std::get<0>(m_storage); }
    T const& value() const& { return std::get<0>(m_storage); }
    // Moves the value out of an expiring result, which lets QF_TRY yield move-only types.
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    Error const& error() const& { return std::get<1>(m_storage); }
    Error&& error() && { return std::get<1>(std::move(m_storage)); }

private:
    std::variant<T, Error> m_storage;
};

// A variant cannot hold void, so this form keeps a flag beside the message. A default-constructed
// one means success, hence `return {};`.
template<> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { }
    Error const& error() const& { return m_error; }
    Error&& error() && { return std::move(m_error); }

private:
    Error m_error;
    // The flag alone decides failure: an Error with an empty message still counts as one.
    bool m_failed { false };
};

[[noreturn]] inline void check_failed(char const* condition, char const* why, char const* file, int line)
{
    std::fprintf(stderr, "QF_CHECK failed at %s:%d: %s (%s)\n", file, line, why, condition);
    // No destructors run from here, so cleanup guards in the calling scopes do not fire.
    std::abort();
}

} // namespace qf

// Unwraps a Result or returns its error from the enclosing function (a GCC/Clang statement expression).
#define QF_TRY(expr)                                                                                         \
    ({                                                                                                       \
        auto _qf_r = (expr);                                                                                 \
        if (!_qf_r)                                                                                          \
            return std::move(_qf_r).error();                                                                 \
        std::move(_qf_r).value();                                                                            \
    })

// Same for Result<void>.
#define QF_TRY_VOID(expr)                                                                                    \
    do {                                                                                                     \
        auto _qf_r = (expr);                                                                                 \
        if (!_qf_r)                                                                                          \
            return std::move(_qf_r).error();                                                                 \
    } while (0)

// Broken invariants are bugs: log and abort.
#define QF_CHECK(cond, why)                                                                                  \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::qf::check_failed(#cond, why, __FILE__, __LINE__);                                              \
    } while (0)
