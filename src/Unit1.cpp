#include "Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QMenuBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "client/AddressRules.h"
#include "client/Service.h"
#include "client/UpdateFlow.h"
#include "flow/Lookup.h"
#include "flow/Plan.h"
#include "flow/UpdateState.h"
#include "flow/WindowSend.h"
#include "flow/WindowUpdate.h"
#include "platform/Paths.h"
#include "settings/Settings.h"
#include "skin/Install.h"
#include "skin/SkinData.h"
#include "skin/SkinnedFrame.h"
#include "ui_Unit1.h"
#include "widgets/AnchorLayout.h"
#include "widgets/BackgroundJob.h"
#include "widgets/Gbk.h"
#include "widgets/InputBlock.h"
#include "window/StartUp.h"
#include "window/UpdateClick.h"

TForm1* Form1 = nullptr;

namespace {

using widgets::AnchorLayout;

using widgets::fromGbk;
using widgets::toGbk;

// Height of each skin part; a skinned control keeps it whatever its stored height says.
int skinHeight(const QWidget* widget) {
    return skin::SkinData::stored().partHeight(widget->property("skinPart").toString());
}

// A configured service address that cannot be used is reported; the built-in one serves instead.
void reportRejected(const client::ServiceUrls::Rejected& rejected) {
    widgets::MessageBoxes::ask(
        {QMessageBox::Warning, QCoreApplication::applicationName(),
         QStringLiteral(
             "Config.ini 中 [Service] 的 %1 不是有效的网址：\n%2\n\n将使用默认地址：\n%3")
             .arg(QString::fromStdString(rejected.key), fromGbk(rejected.value),
                  QString::fromStdString(rejected.fallback)),
         QMessageBox::Ok, QMessageBox::Ok});
}

// Any other [Service] value that cannot be used; the window goes on without it.
void reportProblem(const client::ServiceConfig::Problem& problem) {
    widgets::MessageBoxes::ask(
        {QMessageBox::Warning, QCoreApplication::applicationName(),
         QStringLiteral("Config.ini 中 [Service] 的 %1 不可用：\n%2\n\n%3\n\n将不使用这一项。")
             .arg(QString::fromStdString(problem.key), fromGbk(problem.value),
                  QString::fromStdString(problem.reason)),
         QMessageBox::Ok, QMessageBox::Ok});
}

bool isServiceAddressKey(const std::string& key) {
    return key == settings::kUpdateUrlKey || key == settings::kEchoUrlKey;
}

// The updater learns what the window told the service. A state that cannot be had or written
// costs it that knowledge, never the user the outcome of the update.
void recordSend(const window::WindowResult& result, const std::string& updateUrl) {
    for (const auto& [family, address] : result.request.addresses) {
        std::string problem;
        try {
            flow::recordWindowSend(result.request.hostName, updateUrl, family, address,
                                   *result.outcome, problem);
        } catch (const std::exception&) {
        }
    }
}

void showEscaped(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        widgets::MessageBoxes::showError(e.what());
    } catch (...) {
        widgets::MessageBoxes::showError(QStringLiteral("Unknown error"));
    }
}

// While a request runs: busy pointer, no input, and no second update or close until the outcome
// is shown.
class BusyScope {
public:
    BusyScope(bool& busy, QWidget* window) : busy_(busy), input_(window) {
        busy_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyScope() {
        QApplication::restoreOverrideCursor();
        busy_ = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& busy_;
    widgets::InputBlock input_;
};

}  // namespace

TForm1::Environment& TForm1::environment() {
    static Environment instance;
    return instance;
}

void TForm1::setEnvironment(Environment env) {
    widgets::MessageBoxes::setHandler(env.messageBox);
    environment() = std::move(env);
}

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
    // The start-up steps reach the controls through Form1.
    Form1 = this;

    spCompressedStoredSkin1 = new QObject(this);
    spCompressedStoredSkin1->setObjectName(QStringLiteral("spCompressedStoredSkin1"));
    spSkinData1 = new QObject(this);
    spSkinData1->setObjectName(QStringLiteral("spSkinData1"));

    // Fonts before the controls exist, so they inherit them instead of each being told.
    applyFonts();
    ui->setupUi(this);
    layOutControls();
    // The skinned frame draws the caption and borders around the client area.
    spDynamicSkinForm1 = skin::install(this);
    spSkinMainMenu1 = findChild<QMenuBar*>(QStringLiteral("spSkinMainMenu1"));
    move(467, 378);

    IdHTTP1 = std::make_unique<client::HttpClient>(withLimits(client::lookupClientOptions()));
    IdHTTP2 = std::make_unique<client::HttpClient>(withLimits(client::updateClientOptions()));

    connect(ui->usernamefull, &widgets::TextField::clicked, this,
            [this] { usernamefullClick(ui->usernamefull); });
    connect(ui->username, &widgets::TextField::clicked, this,
            [this] { usernameClick(ui->username); });
    connect(ui->password, &widgets::TextField::clicked, this,
            [this] { passwordClick(ui->password); });
    connect(ui->CloseEnd, &QPushButton::clicked, this, [this] { CloseEndClick(ui->CloseEnd); });
    connect(ui->Upipdata, &QPushButton::clicked, this, [this] { UpipdataClick(ui->Upipdata); });

    ui->CloseEnd->setFocus();

    // As on any start: an error escaping FormCreate is shown, and the window still comes up.
    try {
        FormCreate(this);
    } catch (...) {
        showEscaped(std::current_exception());
    }
}

TForm1::~TForm1() {
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

QWidget* TForm1::clientArea() const { return ui->clientArea; }

void TForm1::layOutControls() {
    const QSize clientSize = ui->clientArea->size();

    struct Anchoring {
        QWidget* widget;
        AnchorLayout::Anchors anchors;
    };
    const AnchorLayout::Anchors all =
        AnchorLayout::Left | AnchorLayout::Top | AnchorLayout::Right | AnchorLayout::Bottom;
    const Anchoring controls[] = {
        {ui->CloseEnd, AnchorLayout::Top | AnchorLayout::Bottom},
        {ui->Upipdata, AnchorLayout::Top | AnchorLayout::Bottom},
        {ui->spSkinStdLabel1, all},
        {ui->spSkinStdLabel2, all},
        {ui->spSkinStdLabel3, all},
        {ui->spSkinStdLabel4, all},
        {ui->ipadd, all},
        {ui->usernamefull, all},
        {ui->username, all},
        {ui->WanLabel, all},
        // Aligned to the bottom edge across the full width.
        {ui->Sta, AnchorLayout::Left | AnchorLayout::Right | AnchorLayout::Bottom},
        {ui->password, AnchorLayout::Left | AnchorLayout::Top | AnchorLayout::Right},
    };
    auto* area = new AnchorLayout(ui->clientArea, clientSize);
    for (const Anchoring& control : controls) {
        area->addAnchored(control.widget, control.anchors, skinHeight(control.widget));
    }

    // The panels are aligned to the left edge, one after the other, and keep their widths.
    auto* bar = new AnchorLayout(ui->Sta, ui->Sta->size());
    for (QWidget* panel : {static_cast<QWidget*>(ui->Panel1), static_cast<QWidget*>(ui->Panel2)}) {
        bar->addAnchored(panel, AnchorLayout::Left | AnchorLayout::Top, skinHeight(panel));
    }

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(ui->clientArea);
}

void TForm1::applyFonts() {
    // The window font reaches what the skin does not style; the skin gives the field captions
    // the same face.
    setFont(skin::SkinData::stored().stdLabelFont());
}

client::HttpOptions TForm1::withLimits(client::HttpOptions options) const {
    if (environment().waitLimit.count() > 0) {
        options.waitLimit = environment().waitLimit;
    }
    return options;
}

settings::ConfigLocation TForm1::configLocation() const {
    const QString dir = environment().executableDir;
    return settings::locateConfig(dir.isEmpty() ? platform::executableDir()
                                                : QFile::encodeName(dir).toStdString());
}

std::string TForm1::hostName() const { return toGbk(ui->usernamefull->text()); }

std::string TForm1::userName() const { return toGbk(ui->username->text()); }

std::string TForm1::password() const { return toGbk(ui->password->text()); }

std::string TForm1::addressValue() const { return toGbk(ui->ipadd->value()); }

int TForm1::addressCount() const { return ui->ipadd->count(); }

void TForm1::appendAddress(const std::string& address) { ui->ipadd->append(fromGbk(address)); }

void TForm1::selectAddress(int index) { ui->ipadd->setCurrentIndex(index); }

void TForm1::setWanCaption(const std::string& caption) { ui->WanLabel->setText(fromGbk(caption)); }

void TForm1::setStatusText(const std::string& text) { ui->Panel2->setText(fromGbk(text)); }

void TForm1::setUpdateEnabled(bool enabled) { ui->Upipdata->setEnabled(enabled); }

bool TForm1::HasText(const std::string& text, const std::string& sub) const {
    return client::HasText(text, sub);
}

const std::string& TForm1::updateUrl() const { return service_.updateUrl; }

const std::string& TForm1::echoUrl() const { return service_.echoUrl; }

const client::ServiceConfig& TForm1::service() const { return service_; }

const std::optional<std::string>& TForm1::startIpv4() const { return startIpv4_; }

const std::optional<std::string>& TForm1::startIpv6() const { return startIpv6_; }

void TForm1::usernamefullClick(QObject*) { ui->usernamefull->clear(); }

void TForm1::usernameClick(QObject*) { ui->username->clear(); }

void TForm1::passwordClick(QObject*) { ui->password->clear(); }

void TForm1::CloseEndClick(QObject*) { close(); }

void TForm1::FormCreate(QObject*) {
    const std::string path = configLocation().path;
    const settings::Fields fields = settings::loadSettings(path);
    ui->usernamefull->setText(fromGbk(fields.hostName));
    ui->username->setText(fromGbk(fields.userName));
    ui->password->setText(fromGbk(fields.password));

    service_ = client::resolveServiceConfig(settings::loadService(path));
    if (service_.updateUrl.empty()) service_.updateUrl = client::kDefaultUpdateUrl;
    if (service_.echoUrl.empty()) service_.echoUrl = client::kDefaultEchoUrl;
    for (const auto& problem : service_.problems) {
        if (isServiceAddressKey(problem.key)) {
            const std::string& used =
                problem.key == settings::kUpdateUrlKey ? service_.updateUrl : service_.echoUrl;
            reportRejected({problem.key, problem.value, used});
        } else {
            reportProblem(problem);
        }
    }
    const bool unconfigured = service_.updateUrl == client::kDefaultUpdateUrl;
    if (unconfigured) {
        setStatusText(window::unconfiguredServiceText().gbk);
    }
    const bool ipv6On = service_.ipv6.kind != client::Ipv6Source::Kind::Off;
    if (ipv6On) {
        // The IPv4 entry must be an IPv4 address: a dual-stack echo page would otherwise answer
        // with the IPv6 one.
        IdHTTP1 = std::make_unique<client::HttpClient>(
            withLimits(client::lookupClientOptions(client::Family::V4)));
    }

    // The lookup runs on a worker, but this thread waits for it without handling events: the
    // window must be complete when the constructor returns, and nothing else of the program
    // (timers, posted events) may run before it is. Nothing is shown yet, so nothing needs
    // painting.
    std::string body;
    std::optional<flow::Lookup> ipv6;
    widgets::BackgroundJob lookup([&] {
        body = window::GetWanIP(*IdHTTP1, service_.echoUrl);
        if (ipv6On) {
            ipv6 = flow::lookUp(client::Family::V6, service_, previousIpv6(),
                                withLimits(client::lookupClientOptions(client::Family::V6)));
        }
    });
    lookup.start();
    lookup.join();
    const std::string found = window::showAddress(*this, body);
    if (ipv6) {
        if (client::isPublishable(found, client::Family::V4)) {
            startIpv4_ = client::canonicalAddress(found, client::Family::V4);
        }
        showIpv6(ipv6->address, ipv6->detail, !unconfigured);
    }
}

std::optional<std::string> TForm1::previousIpv6() const {
    if (service_.ipv6.kind != client::Ipv6Source::Kind::Interface) return std::nullopt;
    const std::vector<std::string> names = flow::hostNames(hostName());
    const std::string path = flow::UpdateState::defaultPath();
    if (names.empty() || path.empty()) return std::nullopt;
    flow::UpdateState state(path);
    state.load();
    return flow::lastPublished(state, {names.front(), service_.updateUrl, client::Family::V6});
}

void TForm1::showIpv6(const std::optional<std::string>& address, const std::string& why,
                      bool statusFree) {
    startIpv6_ = address;
    // The address caption has no room left for an IPv6 address; the status panel has, until the
    // first update's outcome replaces it, and the list keeps the address after that.
    const QString text = address ? QStringLiteral("IPv6:") + QString::fromLatin1(*address)
                                 : QString::fromStdString(window::ipv6LookupFailedText().utf8Text());
    ui->WanLabel->setToolTip(text);
    if (statusFree) {
        ui->Panel2->setText(text);
        ui->Panel2->setToolTip(address ? QString() : QString::fromStdString(why));
    }
    if (!address) return;
    appendAddress(*address);
    // The face cuts a long address short; the open list shows it whole.
    QAbstractItemView* entries = ui->ipadd->view();
    entries->setMinimumWidth(entries->sizeHintForColumn(0) + 2 * entries->frameWidth() + 8);
}

void TForm1::UpipdataClick(QObject*) {
    // Disabling the button for the request moves the focus on; give it back afterwards.
    const bool buttonHadFocus = ui->Upipdata->hasFocus();
    if (!window::checkUpdateFields(*this)) {
        return;
    }
    {
        BusyScope busy(busy_, this);
        UpdateIP();
    }
    if (buttonHadFocus && ui->Upipdata->isEnabled()) {
        ui->Upipdata->setFocus();
    }
    if (closePending_) {
        closePending_ = false;
        close();
    }
}

void TForm1::FormDestroy(QObject*) {
    const QMessageBox::StandardButton answer =
        widgets::MessageBoxes::ask({QMessageBox::Information, QStringLiteral("保存配置信息"),
                                    QStringLiteral("你是否要保存当前配置？"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes});
    if (answer != QMessageBox::Yes) {
        return;
    }
    const settings::Fields fields{hostName(), userName(), password()};
    if (!settings::saveSettings(configLocation(), fields)) {
        widgets::MessageBoxes::ask(
            {QMessageBox::Information, QStringLiteral("保存配置信息"),
             QStringLiteral(
                 "域名和用户名已保存，但密码没有保存：密码中含有配置文件无法保存的字符。"),
             QMessageBox::Ok, QMessageBox::Ok});
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (busy_) {
        closePending_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

std::string GetWanIP() { return window::GetWanIP(*Form1->IdHTTP1, Form1->echoUrl()); }

void UpdateIP() {
    TForm1& form = *Form1;
    // The fields are read and the outcome is shown here, on the window's thread; only the
    // request runs on the worker, while this thread keeps the window painted.
    const client::ServiceConfig& service = form.service();
    std::vector<window::WindowResult> results;
    for (flow::WindowRequest& request : flow::windowRequests(
             service, {form.hostName(), form.addressValue(), form.startIpv4(), form.startIpv6()})) {
        results.push_back({std::move(request), std::nullopt});
    }
    const bool sendable = !results.empty() && std::ranges::all_of(results, [](const auto& r) {
        return r.request.hold == flow::Request::Hold::None;
    });
    if (sendable) {
        const std::string userName = form.userName();
        const std::string password = form.password();
        client::HttpClient& http = *form.IdHTTP2;
        widgets::BackgroundJob job([&] {
            for (window::WindowResult& result : results) {
                result.outcome = client::sendUpdateUrl(http, result.request.url, userName, password,
                                                       service.queryForm);
                recordSend(result, service.updateUrl);
            }
        });
        job.runUntilFinished();
    }
    if (results.size() == 1 && results.front().outcome) {
        window::showUpdateOutcome(form, *results.front().outcome);
        return;
    }
    form.setStatusText(window::windowStatusText(results));
    form.setUpdateEnabled(true);
}

void destroyMainWindow() {
    TForm1* form = Form1;
    if (!form) {
        return;
    }
    form->hide();
    try {
        form->FormDestroy(form);
    } catch (...) {
        showEscaped(std::current_exception());
    }
    delete form;
}
