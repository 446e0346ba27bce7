// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/frm_manual_reg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

#include "chip/control_registers.h"
#include "evaluation/evaluation.h"
#include "evaluation/register_listing.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"

namespace clinora {

namespace {

// Shows one chip register at a time for reading and writing, next to a text listing of many, and
// can print the window or send the flash update command. The combo box index doubles as the row in
// eval_.regTable, and that row's flags decide which of the two buttons work. Reads and writes go
// through the shared eval_.regs, whose RegData and RegValue hold the latest result; a write is
// followed by a pause, a read-back and a new listing. Controls must be built before Form_Load,
// which sizes the window, fills the list and reads the listing. The child frames are placed by
// hand, so Form_Resize has to follow size changes.
constexpr const char* kObjectName = "frmManualReg";
constexpr float kWriteReadBackMs = 100.0f;
constexpr float kFlashPauseMs = 250.0f;
constexpr int kFlashUpdateCommand = chip::command::FlashUpdate;

// Fixed geometry, in pixels.
constexpr int kMargin = 8;
constexpr int kListTop = 24; // top of the listing inside its frame
// Twip values are divided by 15 in whole numbers: 150 gives 10 pixels and 500 gives 33.
constexpr int kListBottomTwips = 150; // room below the listing inside its frame
constexpr int kFrameBottomTwips = 500; // room below the listing frame in the window
constexpr int kListButtonWidth = 96;
constexpr int kDefaultListingWidth = 600;
constexpr int kDefaultHeight = 600;

// The initial printerSource_; a null result makes cmdPrint_Click show a message instead of
// printing. HighResolution uses the printer's own resolution, which printWindow allows for when it
// scales the image.
std::unique_ptr<QPrinter> defaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

int pixels(int twips)
{
    return twips / frmManualReg::kTwipsPerPixel;
}

} // namespace

// Qt wrapper round the std::string overload of the same name. The separator has to be a Latin-1
// character, because toLatin1 returns 0 for others.
QString registerListingLine(const QString& label, int baseAddr, std::int32_t regData, double regValue,
                            QChar decimalSeparator)
{
    return QString::fromStdString(
        registerListingLine(label.toStdString(), baseAddr, regData, regValue, decimalSeparator.toLatin1()));
}

// mainWindow must not be null here, although the constructor accepts null. A kept window is shown
// as it was: its listing is not read again, since that happens in Form_Load at construction.
frmManualReg* frmManualReg::open(Evaluation& eval, QWidget* mainWindow)
{
    auto* window = mainWindow->findChild<frmManualReg*>(QString::fromLatin1(kObjectName), Qt::FindDirectChildrenOnly);
    if (window == nullptr)
        window = new frmManualReg(eval, mainWindow);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Qt::Window makes this a window of its own despite having a parent; the parent still owns it and
// lets open() find it.
frmManualReg::frmManualReg(Evaluation& eval, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window), eval_(eval), mainWindow_(mainWindow), printerSource_(defaultPrinter)
{
    setObjectName(QString::fromLatin1(kObjectName));
    setWindowTitle(QStringLiteral("Register Information"));
    setAttribute(Qt::WA_DeleteOnClose); // the frame's close control ends it; "Close Window" hides it
    setMinimumSize(pixels(kMinWidthTwips), pixels(kMinHeightTwips));
    buildControls();
    Form_Load();
}

frmManualReg::~frmManualReg() = default;

void frmManualReg::buildControls()
{
    frameRegister_ = new QGroupBox(QStringLiteral("Register Read/Write"), this);
    frameRegister_->setObjectName(QStringLiteral("frameRegister"));
    auto* grid = new QGridLayout(frameRegister_);

    cmboRegister_ = new QComboBox(frameRegister_);
    cmboRegister_->setObjectName(QStringLiteral("cmboRegister"));
    cmboRegister_->setPlaceholderText(QStringLiteral("None"));
    cmboRegister_->setMaxVisibleItems(20);
    grid->addWidget(cmboRegister_, 0, 0, 1, 2);

    txtRegAddr_ = makeBox("txtRegAddr", "", frameRegister_, true);
    txtRegByte_ = makeBox("txtRegByte", "", frameRegister_, true);
    txtRegRead_ = makeBox("txtRegRead", "", frameRegister_, true);
    txtRegWrite_ = makeBox("txtRegWrite", "", frameRegister_, true);
    grid->addWidget(makeLabel("lblRegAddr", "Base Addr (Hex)", frameRegister_), 1, 0);
    grid->addWidget(txtRegAddr_, 1, 1);
    grid->addWidget(makeLabel("lblRegByte", "Num Bytes", frameRegister_), 2, 0);
    grid->addWidget(txtRegByte_, 2, 1);
    grid->addWidget(makeLabel("lblRegRead", "Read Flag", frameRegister_), 3, 0);
    grid->addWidget(txtRegRead_, 3, 1);
    grid->addWidget(makeLabel("lblRegWrite", "Write Flag", frameRegister_), 4, 0);
    grid->addWidget(txtRegWrite_, 4, 1);

    cmdRead_ = makeButton("cmdRead", "Read (Hex)", frameRegister_);
    txtRead_ = makeBox("txtRead", "", frameRegister_, true);
    cmdWrite_ = makeButton("cmdWrite", "Write (Hex)", frameRegister_);
    txtDataWrite_ = makeBox("txtDataWrite", "", frameRegister_, false);
    txtRegVal_ = makeBox("txtRegVal", "", frameRegister_, true);
    grid->addWidget(cmdRead_, 5, 0);
    grid->addWidget(txtRead_, 5, 1);
    grid->addWidget(cmdWrite_, 6, 0);
    grid->addWidget(txtDataWrite_, 6, 1);
    grid->addWidget(makeLabel("Label1", "Decimal Value", frameRegister_), 7, 0);
    grid->addWidget(txtRegVal_, 7, 1);
    for (QLineEdit* box : {txtRegAddr_, txtRegByte_, txtRegRead_, txtRegWrite_, txtRead_, txtDataWrite_, txtRegVal_})
        box->setMaximumWidth(110);

    frameUserReg_ = new QGroupBox(QStringLiteral("User Registers (Hex Values)"), this);
    frameUserReg_->setObjectName(QStringLiteral("frameUserReg"));
    txtUserReg_ = new QPlainTextEdit(frameUserReg_);
    txtUserReg_->setObjectName(QStringLiteral("txtUserReg"));
    txtUserReg_->setReadOnly(true);
    txtUserReg_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtUserReg_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtUserReg_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab stops fall every eight characters of the fixed-width font, so tabbed columns line up.
    txtUserReg_->setTabStopDistance(QFontMetricsF(txtUserReg_->font()).horizontalAdvance(QLatin1Char(' ')) * 8);
    cmdReadALLReg_ = makeButton("cmdReadALLReg", "Read", frameUserReg_);
    cmdPrint_ = makeButton("cmdPrint", "Print", frameUserReg_);

    cmdUpdateFlash_ = makeButton("cmdUpdateFlash", "Update Flash", this);
    cmdClose_ = makeButton("cmdClose", "Close Window", this);

    // activated fires only on a choice by the user, including choosing the same entry again.
    // Filling or resetting the list from code therefore starts no register read.
    connect(cmboRegister_, &QComboBox::activated, this, &frmManualReg::cmboRegister_Click);
    connect(cmdRead_, &QPushButton::clicked, this, &frmManualReg::cmdRead_Click);
    connect(cmdWrite_, &QPushButton::clicked, this, &frmManualReg::cmdWrite_Click);
    connect(cmdReadALLReg_, &QPushButton::clicked, this, &frmManualReg::cmdReadALLReg_Click);
    connect(cmdPrint_, &QPushButton::clicked, this, &frmManualReg::cmdPrint_Click);
    connect(cmdUpdateFlash_, &QPushButton::clicked, this, &frmManualReg::cmdUpdateFlash_Click);
    connect(cmdClose_, &QPushButton::clicked, this, &frmManualReg::cmdClose_Click);

    // The left column has a fixed shape; the listing frame follows the window's size.
    frameRegister_->setGeometry(QRect(QPoint(kMargin, kMargin), frameRegister_->sizeHint()));
    const int buttonWidth = std::max(cmdUpdateFlash_->sizeHint().width(), cmdClose_->sizeHint().width());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With a frame 300 pixels
    // high at y = 8, bottom() is 307 and the button starts at 316, a full margin below. The same
    // holds for right() further down.
    cmdUpdateFlash_->setGeometry(kMargin, frameRegister_->geometry().bottom() + 1 + kMargin, buttonWidth,
                                 cmdUpdateFlash_->sizeHint().height());
    cmdClose_->resize(buttonWidth, cmdClose_->sizeHint().height());
    frameUserReg_->move(frameRegister_->geometry().right() + 1 + kMargin, kMargin);
    const int listButtonHeight = cmdReadALLReg_->sizeHint().height();
    cmdReadALLReg_->resize(kListButtonWidth, listButtonHeight);
    cmdPrint_->resize(kListButtonWidth, listButtonHeight);
    txtUserReg_->move(kMargin, kListTop);
}

void frmManualReg::Form_Load()
{
    const int height = mainWindow_ != nullptr ? mainWindow_->height() : kDefaultHeight;
    // The width is worked out backwards so that Form_Resize arrives at a listing frame of exactly
    // kDefaultListingWidth.
    resize(frameUserReg_->x() + kDefaultListingWidth + kMargin, height);
    if (mainWindow_ != nullptr)
        move(mainWindow_->pos());
    // Qt holds back the resize event of a hidden window until it is shown, so the layout is done
    // explicitly here.
    Form_Resize();

    cmboRegister_->clear();
    // Empty table rows are added as well, because each combo index must equal its table row.
    for (int row = 0; row < kListEntries; ++row)
        cmboRegister_->addItem(QString::fromStdString(eval_.regTable[row].Label));
    // Adding to an empty combo box can select the first entry; -1 returns it to no selection,
    // where the placeholder shows and the read and write handlers do nothing.
    cmboRegister_->setCurrentIndex(-1);

    ReadAllReg();
}

void frmManualReg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmManualReg::Form_Resize()
{
    // On a visible window, resize() calls back into this method through resizeEvent. That ends by
    // itself, because the nested call already has the minimum size, and the code below then uses
    // the current size.
    if (height() < pixels(kMinHeightTwips))
        resize(width(), pixels(kMinHeightTwips));
    if (width() < pixels(kMinWidthTwips))
        resize(pixels(kMinWidthTwips), height());

    // The frame keeps room for two button widths, 192 pixels, even if it then runs past the
    // window's right edge.
    const int frameWidth = std::max(width() - frameUserReg_->x() - kMargin, 2 * kListButtonWidth);
    const int frameHeight = height() - frameUserReg_->y() - pixels(kFrameBottomTwips);
    frameUserReg_->resize(frameWidth, frameHeight);
    // For a window 600 pixels high, the frame gets 600 - 8 - 33 = 559 and the listing 559 - (24 +
    // 10) = 525.
    const int listHeight = std::max(frameHeight - (kListTop + pixels(kListBottomTwips)), 0);
    // The three margins lie left of the listing, between listing and buttons, and right of the
    // buttons. A frame of 600 gives a listing of 480, ending at x = 488, and buttons at x = 496.
    const int listWidth = std::max(frameWidth - 3 * kMargin - kListButtonWidth, 0);
    txtUserReg_->resize(listWidth, listHeight);
    const int buttonX = frameWidth - kMargin - kListButtonWidth;
    cmdReadALLReg_->move(buttonX, kListTop);
    cmdPrint_->move(buttonX, kListTop + cmdReadALLReg_->height() + kMargin);
    // "Close Window" follows the bottom of the listing.
    cmdClose_->move(kMargin, frameUserReg_->y() + txtUserReg_->y() + listHeight - cmdClose_->height());
}

void frmManualReg::closeEvent(QCloseEvent* event)
{
    // Destroyed once the event loop comes round; until then the next opening must build anew.
    setObjectName(QString());
    QWidget::closeEvent(event);
}

int frmManualReg::selectedRow() const
{
    return cmboRegister_->currentIndex();
}

void frmManualReg::ReadAllReg()
{
    // listing_ keeps the text exactly as built, because the edit control stores line ends in its
    // own form and would not return them unchanged.
    listing_ = QString::fromStdString(readRegisterListing(eval_.regs, eval_.regTable, decimalSeparator()));
    txtUserReg_->setPlainText(listing_);
}

void frmManualReg::cmboRegister_Click()
{
    for (QLineEdit* box : {txtRegAddr_, txtRegByte_, txtRegRead_, txtRegWrite_, txtDataWrite_})
        box->clear();
    // No selection gives -1; that and an index beyond the table leave the boxes empty and the
    // buttons as they were.
    const int row = selectedRow();
    if (row < 0 || row >= kListEntries)
        return;
    const RegRow& r = eval_.regTable[row];
    txtRegAddr_->setText(upperHex(static_cast<std::uint32_t>(r.BaseAddr)));
    txtRegByte_->setText(QString::number(r.NumBytes));
    txtRegRead_->setText(QString::number(r.ReadFlag));
    txtRegWrite_->setText(QString::number(r.WriteFlag));
    // cmdWrite_Click does not look at WriteFlag itself, so this button state is what keeps the
    // user from writing a read-only row.
    cmdWrite_->setEnabled(r.WriteFlag == kTrue);
    if (r.ReadFlag == kTrue) {
        cmdRead_->setEnabled(true);
        cmdRead_Click();
    } else {
        cmdRead_->setEnabled(false);
    }
}

void frmManualReg::cmdRead_Click()
{
    const int row = selectedRow();
    // The flag is checked again because cmdWrite_Click calls this for any selected row, including
    // one that can be written but not read.
    if (row < 0 || eval_.regTable[row].ReadFlag != kTrue)
        return;
    eval_.regs.ReadReg(row);
    // The mask keeps the low 16 bits, so a negative RegData of -1 shows as FFFF and not as
    // FFFFFFFF.
    txtRead_->setText(upperHex(static_cast<std::uint32_t>(eval_.regs.RegData) & 0xFFFFu));
    txtRegVal_->setText(QString::fromStdString(formatGeneral(eval_.regs.RegValue, decimalSeparator())));
}

void frmManualReg::cmdWrite_Click()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    eval_.ui.setBusy(true);
    const std::int32_t value = HexToLong(hexInput(txtDataWrite_->text()));
    eval_.regs.WriteReg(row, value);
    // The pause separates the write from the read-back, so that the boxes and the listing show the
    // register after the write took effect. Nothing returns early between the two setBusy calls,
    // which keeps them paired.
    eval_.delay.Delay(kWriteReadBackMs);
    cmdRead_Click();
    ReadAllReg();
    eval_.ui.setBusy(false);
}

void frmManualReg::cmdUpdateFlash_Click()
{
    // Works without a selected register, since Command is its own table row. The result is not
    // read back; the handler only pauses 250 ms before returning.
    eval_.regs.WriteReg(Command, kFlashUpdateCommand);
    eval_.delay.Delay(kFlashPauseMs);
}

void frmManualReg::cmdPrint_Click()
{
    // An empty source function counts as no printer. The printer object stays alive to the end of
    // the method, because the failure message still asks for its name.
    const std::unique_ptr<QPrinter> printer = printerSource_ ? printerSource_() : nullptr;
    if (printer == nullptr) {
        eval_.ui.message("There is no default printer. Set one up in the system's printer settings, then print again.");
        return;
    }
    eval_.ui.setBusy(true);
    const bool printed = printWindow(*printer);
    // The busy state ends before any failure message is shown, so the user does not answer it
    // under a busy display.
    eval_.ui.setBusy(false);
    if (!printed)
        eval_.ui.message("The window could not be printed: the printer \"" + printer->printerName().toStdString() +
                         "\" did not accept the page.");
}

bool frmManualReg::printWindow(QPrinter& printer)
{
    // Taken before the painter starts; grab() renders the window together with its child controls.
    const QPixmap image = grab();
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The window at its size on screen, made smaller only when it does not fit on the page.
    const QRect page = painter.viewport();
    const double toPrinter = double(printer.resolution()) / std::max(logicalDpiX(), 1);
    // Dividing by the pixel ratio gives the size in screen units, which toPrinter converts to
    // printer dots. An image of 1600 x 1200 at ratio 2, 96 dpi on screen and 600 dpi on paper
    // becomes 800 x 600 times 6.25, or 5000 x 3750. On a page 4800 dots wide and 6800 high it is
    // then reduced to 4800 x 3600.
    QSize size = (QSizeF(image.size()) / image.devicePixelRatio() * toPrinter).toSize();
    if (size.width() > page.width() || size.height() > page.height())
        size.scale(page.size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(page.topLeft(), size), image);
    // The result of end() is passed on, so a painter that does not finish also counts as a failed
    // print.
    return painter.end();
}

} // namespace clinora
