// A value, or the reason there is none: what an operation that can fail
// returns in the settings, net and pictures libraries. It follows the shape
// of C++23's std::expected (has_value, value, error, operator*, value_or), so
// the day the whole tool chain has it (clang 14 does not) the switch is a
// rename. Errors that are the very message the user sees travel as
// exceptions instead; everything else a caller may want to tell apart or log
// comes back here.
#pragma once

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace outcome {

// The error side, made explicit at the return: `return Unexpected(why);`.
template <typename E>
class Unexpected {
public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    const E& error() const& { return error_; }
    E& error() & { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

// Thrown by value() on an Expected that holds an error: a programming error,
// as reading an empty optional is.
class BadExpectedAccess : public std::logic_error {
public:
    BadExpectedAccess() : std::logic_error("an Expected holding an error was read as a value") {}
};

template <typename T, typename E>
class [[nodiscard]] Expected {
public:
    static_assert(!std::is_same_v<std::decay_t<T>, std::decay_t<E>>,
                  "a value and an error of one type read ambiguously");

    template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&>>>
    Expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value))
    {}
    template <typename G>
    Expected(Unexpected<G> error) : state_(std::in_place_index<1>, std::move(error).error())
    {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() &
    {
        check();
        return std::get<0>(state_);
    }
    const T& value() const&
    {
        check();
        return std::get<0>(state_);
    }
    T&& value() &&
    {
        check();
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only while it holds an error.
    const E& error() const& { return std::get<1>(state_); }
    E& error() & { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    template <typename U>
    T value_or(U&& fallback) const&
    {
        return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    T value_or(U&& fallback) &&
    {
        return has_value() ? std::get<0>(std::move(state_)) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    void check() const
    {
        if (!has_value())
            throw BadExpectedAccess();
    }

    std::variant<T, E> state_;
};

// Success with nothing to give, or the reason it failed.
template <typename E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> error) : error_(std::move(error).error())
    {}

    bool has_value() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const
    {
        if (!has_value())
            throw BadExpectedAccess();
    }

    const E& error() const& { return *error_; }
    E& error() & { return *error_; }
    E&& error() && { return *std::move(error_); }

private:
    std::optional<E> error_;
};

}  // namespace outcome
