#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "client/HttpClient.h"
#include "client/ServiceConfig.h"
#include "settings/ConfigLocation.h"
#include "widgets/MessageBoxes.h"
#include "window/Window.h"

class QMenuBar;
namespace Ui {
class TForm1;
}

// The main window. Creating it runs FormCreate (settings load, then the public-address lookup)
// before the constructor returns, so the window is filled in before it is first shown.
// Destroying it goes through destroyMainWindow(), which runs FormDestroy (the save question).
class TForm1 : public QWidget, public window::Window {
    Q_OBJECT
public:
    // What the window takes from its surroundings. Tests set it before constructing the window,
    // since everything FormCreate needs happens inside the constructor:
    //  - executableDir: the directory the settings rule takes for the executable's (with its
    //    final separator); empty means the running executable's. A test writes a Config.ini there
    //    whose [Service] section points updateUrl and echoUrl at a loopback service.
    //  - messageBox: answers every message box (save question, error box, notices) instead of
    //    showing it; empty shows real modal boxes.
    //  - waitLimit: the HTTP clients' limit on each wait for data; zero keeps their own.
    struct Environment {
        QString executableDir;
        widgets::MessageBoxes::Handler messageBox;
        std::chrono::milliseconds waitLimit{0};
    };
    static void setEnvironment(Environment environment);

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The widget that holds every control; a frame around it may add margins to the window's
    // layout.
    QWidget* clientArea() const;

    // window::Window: code page 936 bytes in and out, converted here only.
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

    bool HasText(const std::string& text, const std::string& sub) const;

    const std::string& updateUrl() const;
    const std::string& echoUrl() const;
    // The service as the settings describe it, with the window's own addresses where they give
    // none.
    const client::ServiceConfig& service() const;
    // The addresses found at start that may be published; the IPv4 one only while IPv6 is on.
    const std::optional<std::string>& startIpv4() const;
    const std::optional<std::string>& startIpv6() const;

    void usernamefullClick(QObject* Sender);
    void usernameClick(QObject* Sender);
    void passwordClick(QObject* Sender);
    void CloseEndClick(QObject* Sender);
    void FormCreate(QObject* Sender);
    void UpipdataClick(QObject* Sender);
    void FormDestroy(QObject* Sender);

    // Skin members. The stored skin and its data live in the program's resources
    // (skin::SkinData::stored()); the first two objects only carry their names. skin::install
    // gives the window its frame and its empty main menu, which shows no bar.
    QObject* spCompressedStoredSkin1 = nullptr;
    QObject* spSkinData1 = nullptr;
    QObject* spDynamicSkinForm1 = nullptr;
    QMenuBar* spSkinMainMenu1 = nullptr;
    // Every control, from Unit1.ui; each has its member name as objectName.
    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<client::HttpClient> IdHTTP1;
    std::unique_ptr<client::HttpClient> IdHTTP2;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static Environment& environment();
    settings::ConfigLocation configLocation() const;
    client::HttpOptions withLimits(client::HttpOptions options) const;
    void layOutControls();
    void applyFonts();
    std::optional<std::string> previousIpv6() const;
    void showIpv6(const std::optional<std::string>& address, const std::string& why,
                  bool statusFree);

    client::ServiceConfig service_;
    std::optional<std::string> startIpv4_;
    std::optional<std::string> startIpv6_;
    bool busy_ = false;
    bool closePending_ = false;
};

extern TForm1* Form1;

// The echo page's body, or the empty text when the lookup failed.
std::string GetWanIP();
// Sends the update for the fields' current values (one request per host name) and shows the
// outcome; each request sent is recorded for the updater. The requests run on a worker thread;
// the window goes on painting meanwhile, and the caller keeps input away.
void UpdateIP();
// The end of the program: hides Form1, runs FormDestroy (an error escaping it is shown in the
// error box), then deletes the window.
void destroyMainWindow();
