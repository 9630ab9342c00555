// A growing text that leaves no copy of itself in freed memory: each buffer
// it outgrows is wiped before it is released, and so is the last one.
#pragma once

#include "settings/Secret.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace settings {

class WipingText {
public:
    WipingText() = default;
    WipingText(const WipingText&) = delete;
    WipingText& operator=(const WipingText&) = delete;
    ~WipingText() { wipe(text_); }

    void append(std::string_view more)
    {
        makeRoom(more.size());
        text_.append(more);
    }
    void append(char c)
    {
        makeRoom(1);
        text_ += c;
    }
    void popBack()
    {
        text_.back() = '\0';
        text_.pop_back();
    }
    std::size_t size() const { return text_.size(); }
    std::string_view view() const { return text_; }
    // Hands the text over; the caller wipes it.
    std::string take() { return std::move(text_); }

private:
    void makeRoom(std::size_t more)
    {
        if (text_.size() + more <= text_.capacity())
            return;
        std::string bigger;
        bigger.reserve(std::max(text_.capacity() * 2, text_.size() + more));
        bigger.append(text_);
        text_.swap(bigger);
        wipe(bigger);
    }

    std::string text_;
};

}  // namespace settings
