#include "BenchWindow.h"

#include <utility>

namespace {
// The update's success message; this file is compiled with the core's code page, like the core.
constexpr const char* kSuccess = "更新IP成功!请等待服务器上线!";
}  // namespace

BenchWindow::BenchWindow(std::string hostName, std::string userName, std::string password,
                         std::string address)
    : hostName_(std::move(hostName)),
      userName_(std::move(userName)),
      password_(std::move(password)),
      address_(std::move(address)) {}

std::string BenchWindow::hostName() const { return hostName_; }

std::string BenchWindow::userName() const { return userName_; }

std::string BenchWindow::password() const { return password_; }

std::string BenchWindow::addressValue() const { return address_; }

int BenchWindow::addressCount() const { return 1; }

void BenchWindow::appendAddress(const std::string&) {}

void BenchWindow::selectAddress(int) {}

void BenchWindow::setWanCaption(const std::string&) {}

void BenchWindow::setStatusText(const std::string& text) { status_ = text; }

void BenchWindow::setUpdateEnabled(bool enabled) { updateEnabled_ = enabled; }

const std::string& BenchWindow::statusText() const { return status_; }

bool BenchWindow::succeeded() const { return updateEnabled_ && status_ == kSuccess; }
