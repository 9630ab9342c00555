// A single-line edit whose typed characters pass through a key handler, and
// the up-down (spin arrows) that steps the number in it.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>

class QToolButton;

namespace platform {

class UpDown;

class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent = nullptr);

    // Every character typed, before the field takes it. The handler may
    // replace it; a line feed ('\n') is never inserted, so it drops the key.
    // Keys that make no character (Delete, arrows, Home, End) do not come here.
    std::function<void(QObject* sender, char& key)> OnKeyPress;
    // After every change of the text, however it came.
    std::function<void(QObject* sender)> OnChange;

    // The up-down the Up and Down keys step.
    void setUpDown(UpDown* upDown) { upDown_ = upDown; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    UpDown* upDown_ = nullptr;
};

class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(Edit* associate, int min, int max, QWidget* parent = nullptr);

    int Position() const { return position_; }
    // Brought within Min..Max; writes the position into the field as plain
    // digits, which is a change of its text only when the text differs.
    void setPosition(int position);
    // One arrow click: steps the number shown in the field by `delta`,
    // stopping at the bounds. A number outside the range is first brought to
    // the nearest bound; text that is no number steps from the last position.
    void step(int delta);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Edit* associate_;
    int min_;
    int max_;
    int position_;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace platform
