/*
 * A scripted window::Window for tests: its getters return public fields a test sets beforehand,
 * and its setters record into fields and histories the test reads afterward. addressValue gives
 * the chosen entry once selectAddress picks one, otherwise value, and status() gives the last
 * recorded status text or an empty string.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "window/Window.h"

// Records what the update and the lookup do to the window.
class FakeWindow : public window::Window {
public:
    std::string host = "myhost.dalvane.example";
    std::string user = "alice";
    std::string pass = "secret";
    std::string value = "127.0.0.1";  // the list's value while no entry is chosen
    std::vector<std::string> entries{"0.0.0.0"};
    int selected = -1;
    std::string wanCaption = "本机外网IP为:";

    std::vector<std::string> statusHistory;
    std::vector<bool> enabledHistory;
    bool enabled = true;
    // Makes the next status text that is not the starting message throw, once.
    bool failOnOutcome = false;

    std::string hostName() const override { return host; }
    std::string userName() const override { return user; }
    std::string password() const override { return pass; }
    std::string addressValue() const override {
        // at() throws std::out_of_range for an index past the list rather than reading beyond it.
        return selected >= 0 ? entries.at(static_cast<std::size_t>(selected)) : value;
    }
    int addressCount() const override { return static_cast<int>(entries.size()); }
    void appendAddress(const std::string& address) override { entries.push_back(address); }
    void selectAddress(int index) override { selected = index; }
    void setWanCaption(const std::string& caption) override { wanCaption = caption; }
    void setStatusText(const std::string& text) override {
        // The starting message passes so a test can fail the outcome alone; the flag clears before
        // the throw, and the refused text is not recorded.
        if (failOnOutcome && text != "开始更新IP地址到域名...") {
            failOnOutcome = false;
            throw std::runtime_error("status panel unavailable");
        }
        statusHistory.push_back(text);
    }
    void setUpdateEnabled(bool on) override {
        enabled = on;
        enabledHistory.push_back(on);
    }
    std::string status() const { return statusHistory.empty() ? "" : statusHistory.back(); }
};
