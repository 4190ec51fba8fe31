// The operator's notices: message boxes and tones.
#pragma once

#include <string>
#include <vector>

namespace korvane::platform {

// What the operator must know: a modal message box with an OK button, and a tone.
class Notice {
  public:
    virtual ~Notice() = default;
    // Shows `text` under `caption` and returns when the operator has closed the box.
    virtual void messageBox(const std::string& text, const std::string& caption) = 0;
    // Shows `text` under `caption` in a box with an OK button and returns at once, so that the
    // station carries on (and a host's request returns) while the box waits for the operator.
    // A box shown this way that is still open takes the new text instead of a second box.
    virtual void showMessage(const std::string& text, const std::string& caption) {
        messageBox(text, caption);
    }
    // A tone of `hz` for `ms` milliseconds; returns when it has sounded.
    virtual void beep(unsigned hz, unsigned ms) = 0;
    // Asks `text` under `caption` with Yes and No and returns when the operator has answered:
    // true for Yes. Without a way to ask, the text is shown and the answer is Yes.
    virtual bool askYesNo(const std::string& text, const std::string& caption) {
        messageBox(text, caption);
        return true;
    }
};

// Keeps every notice in order, for tests.
class RecordingNotice final : public Notice {
  public:
    struct Entry {
        enum class Kind { MessageBox, Beep, ShownMessage, Question } kind;
        std::string text;
        std::string caption;
        unsigned hz = 0;
        unsigned ms = 0;
        bool operator==(const Entry&) const = default;
    };

    void messageBox(const std::string& text, const std::string& caption) override {
        entries.push_back({Entry::Kind::MessageBox, text, caption, 0, 0});
    }
    void showMessage(const std::string& text, const std::string& caption) override {
        entries.push_back({Entry::Kind::ShownMessage, text, caption, 0, 0});
    }
    void beep(unsigned hz, unsigned ms) override {
        entries.push_back({Entry::Kind::Beep, {}, {}, hz, ms});
    }
    bool askYesNo(const std::string& text, const std::string& caption) override {
        entries.push_back({Entry::Kind::Question, text, caption, 0, 0});
        return answer;
    }

    std::vector<Entry> entries;
    bool answer = true;  // what every question is answered
};

}  // namespace korvane::platform
