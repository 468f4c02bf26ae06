#pragma once

#include <string>

#include "client/Window.h"

// The window as the update sees it, with fixed field values: enough to run the real update flow
// outside the GUI and to tell afterwards whether it reported success.
class BenchWindow : public client::Window {
public:
    BenchWindow(std::string hostName, std::string userName, std::string password,
                std::string address);

    std::string hostName() const override;
    std::string userName() const override;
    std::string password() const override;
    std::string addressValue() const override;

    int addressCount() const override;
    void appendAddress(const std::string& address) override;
    void selectAddress(int index) override;
    void setWanCaption(const std::string& caption) override;

    void setStatusText(const std::string& text) override;
    void setUpdateEnabled(bool enabled) override;

    const std::string& statusText() const;
    bool succeeded() const;

private:
    std::string hostName_;
    std::string userName_;
    std::string password_;
    std::string address_;
    std::string status_;
    bool updateEnabled_ = true;
};
