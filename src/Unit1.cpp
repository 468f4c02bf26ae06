#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QMenuBar>
#include <QVBoxLayout>
#include <exception>

#include "client/AddressLookup.h"
#include "client/Service.h"
#include "client/UpdateFlow.h"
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

const std::string& TForm1::updateUrl() const { return updateUrl_; }

const std::string& TForm1::echoUrl() const { return echoUrl_; }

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

    client::ServiceUrls service = client::resolveService(settings::loadService(path));
    for (const auto& rejected : service.rejected) {
        reportRejected(rejected);
    }
    updateUrl_ = std::move(service.updateUrl);
    echoUrl_ = std::move(service.echoUrl);
    if (updateUrl_ == client::kDefaultUpdateUrl) {
        setStatusText(client::unconfiguredServiceText().gbk);
    }

    // The lookup runs on a worker, but this thread waits for it without handling events: the
    // window must be complete when the constructor returns, and nothing else of the program
    // (timers, posted events) may run before it is. Nothing is shown yet, so nothing needs
    // painting.
    std::string body;
    widgets::BackgroundJob lookup([&] { body = client::GetWanIP(*IdHTTP1, echoUrl_); });
    lookup.start();
    lookup.join();
    client::showAddress(*this, body);
}

void TForm1::UpipdataClick(QObject*) {
    // Disabling the button for the request moves the focus on; give it back afterwards.
    const bool buttonHadFocus = ui->Upipdata->hasFocus();
    if (!client::checkUpdateFields(*this)) {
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

std::string GetWanIP() { return client::GetWanIP(*Form1->IdHTTP1, Form1->echoUrl()); }

void UpdateIP() {
    TForm1& form = *Form1;
    // The fields are read and the outcome is shown here, on the window's thread; only the
    // request runs on the worker, while this thread keeps the window painted.
    const client::UpdateRequest request = client::updateRequest(form, form.updateUrl());
    client::HttpClient& http = *form.IdHTTP2;
    client::UpdateOutcome outcome;
    widgets::BackgroundJob job([&] { outcome = client::sendUpdate(http, request); });
    job.runUntilFinished();
    client::showUpdateOutcome(form, outcome);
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
