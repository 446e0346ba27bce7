// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/frm_about.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <charconv>

#include "evaluation/evaluation.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"

namespace clinora {

namespace {

// Shows a modal box with the program's version and the identity read from the connected chip. The
// constructor builds the labels with dashes and Form_Load fills in the version, so no register is
// touched before the window is shown. showEvent then calls Form_Activate, which writes the key,
// reads four registers one after another and clears the key. Two free functions turn the 4-bit
// digits of the raw words into the revision and date texts.
constexpr float kKeyPauseMs = 100.0f;

constexpr const char* kDisclaimer =
    "This program is provided for evaluating the Clinora only. It is supplied as is, without "
    "warranty of any kind, and is not intended for use in production equipment or in any "
    "application where its failure could cause injury or damage.";

// Group 1 is the lowest four bits and group 4 the highest of a 16-bit word: for 0x1512, group 4 is
// 1, group 3 is 5 and group 1 is 2. The mask also drops any sign bits the shift brings down.
int group(std::int32_t word, int n)
{
    return (word >> (4 * (n - 1))) & 0xF;
} // D1..D4

} // namespace

// For 0x1512 the low byte gives 10 * 1 + 2 = 12, and 12 / 10 reads "1.2".
QString revisionText(std::int32_t revDay, QChar decimalSeparator)
{
    // Single precision, shortest form: groups 1 and 5 read 1.5, groups 1 and 0 read 1.
    const float revision = static_cast<float>(10 * group(revDay, 2) + group(revDay, 1)) / 10.0f;
    char buf[32];
    // to_chars writes no terminating zero, so the length comes from res.ptr. It ignores the locale
    // and writes a point, which is why the separator is replaced afterwards.
    const auto res = std::to_chars(buf, buf + sizeof buf, revision);
    QString text = QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
    text.replace(QLatin1Char('.'), decimalSeparator);
    return text;
}

// With 0x1512 and 0x0711 the day is 15, the year 2000 + 7 and the month 11, which gives
// "11/15/2007". The day comes from the first word, so both registers must be read before the call.
QString productDateText(std::int32_t revDay, std::int32_t monthYear)
{
    const int day = 10 * group(revDay, 4) + group(revDay, 3);
    const int year = 2000 + 10 * group(monthYear, 4) + group(monthYear, 3);
    const int month = 10 * group(monthYear, 2) + group(monthYear, 1);
    return QStringLiteral("%1/%2/%3").arg(month).arg(day).arg(year);
}

// The window lives on the stack and exec blocks until it is closed, so each call builds a new
// window and reads the chip again.
void frmAbout::open(Evaluation& eval, QWidget* mainWindow)
{
    frmAbout window(eval, mainWindow);
    window.exec();
}

frmAbout::frmAbout(Evaluation& eval, QWidget* mainWindow) : QDialog(mainWindow), eval_(eval), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));

    auto* lblTitle = makeLabel("lblTitle", kTitle, this);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);

    auto* picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    // An application without an icon of its own gets the style's computer icon, so the picture is
    // not blank.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    picIcon->setPixmap(icon.pixmap(48, 48));

    // The dashes are placeholders: Form_Load replaces the first one, Form_Activate the other four.
    lblVersion_ = makeLabel("lblVersion", "----------", this);
    LblDutRev_ = makeLabel("LblDutRev", "----------", this);
    LblDutDate_ = makeLabel("LblDutDate", "----------", this);
    LblFlashWrites_ = makeLabel("LblFlashWrites", "---------", this);
    lblProdID_ = makeLabel("lblProdID", "----------", this);

    auto* facts = new QGridLayout;
    const std::pair<QLabel*, QLabel*> rows[] = {
        {makeLabel("Label0", "Software Version", this), lblVersion_},
        {makeLabel("Label1", "Product Revision", this), LblDutRev_},
        {makeLabel("Label2", "Product Date", this), LblDutDate_},
        {makeLabel("Label4", "Flash Cycles", this), LblFlashWrites_},
        {makeLabel("Label5", "Product ID", this), lblProdID_},
    };
    int r = 0;
    for (const auto& [caption, value] : rows) {
        facts->addWidget(caption, r, 0);
        facts->addWidget(value, r, 1);
        ++r;
    }
    facts->setColumnStretch(1, 1);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* lblDisclaimer = makeLabel("lblDisclaimer", kDisclaimer, this);
    lblDisclaimer->setWordWrap(true);

    auto* cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    auto* head = new QHBoxLayout;
    head->addWidget(picIcon);
    head->addWidget(lblTitle, 1);
    auto* foot = new QHBoxLayout;
    foot->addWidget(lblDisclaimer, 1);
    foot->addWidget(cmdOK, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(facts);
    layout->addWidget(line);
    layout->addLayout(foot);
    setMinimumWidth(420);

    // This has to follow the creation of the labels, because Form_Load writes to lblVersion_.
    Form_Load();
}

void frmAbout::Form_Load()
{
    if (mainWindow_ != nullptr)
        move(mainWindow_->pos());
    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(kProgramTitle));
    lblVersion_->setText(QStringLiteral(CLINORA_VERSION));
}

// Spontaneous show events come from the window system, for example when a minimized window is
// restored. They are passed over, so the registers are read only when the program itself shows the
// window.
void frmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Form_Activate();
}

void frmAbout::Form_Activate()
{
    RegisterAccess& regs = eval_.regs;
    regs.WriteReg(KeyCode, eval_.keyCode.key);
    eval_.delay.Delay(kKeyPauseMs);

    regs.ReadReg(Rev_Day);
    // The next ReadReg overwrites RegData, and the day in this word is still needed for the date
    // below.
    const std::int32_t revDay = regs.RegData;
    LblDutRev_->setText(revisionText(revDay, QLatin1Char(decimalSeparator())));
    regs.ReadReg(Month_Year);
    LblDutDate_->setText(productDateText(revDay, regs.RegData));
    regs.ReadReg(ENDURANCE);
    LblFlashWrites_->setText(QString::number(regs.RegData));
    regs.ReadReg(PRODUCT_ID);
    lblProdID_->setText(QString::fromStdString(formatGeneral(regs.RegValue, decimalSeparator())));

    // The key stays in KeyCode through all four reads and is cleared only after the last one.
    regs.WriteReg(KeyCode, 0);
}

} // namespace clinora
