#pragma once

#include <string>

namespace window {

// The window operations the update and the start-up address lookup use.
// Texts are code page 936 bytes; the window converts at its own edge.
class Window {
public:
    virtual ~Window() = default;

    virtual std::string hostName() const = 0;
    virtual std::string userName() const = 0;
    virtual std::string password() const = 0;
    // The address list's value: the chosen entry's text, or the list's default while none is
    // chosen.
    virtual std::string addressValue() const = 0;

    virtual int addressCount() const = 0;
    virtual void appendAddress(const std::string& address) = 0;
    virtual void selectAddress(int index) = 0;
    virtual void setWanCaption(const std::string& caption) = 0;

    // Replaces the whole status text.
    virtual void setStatusText(const std::string& text) = 0;
    virtual void setUpdateEnabled(bool enabled) = 0;
};

}  // namespace window
