// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/frm_usb_select.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "evaluation/evaluation.h"
#include "numbers/conversions.h"
#include "widgets/controls.h"
#include "windows/frm_usb_debug.h"

namespace clinora {

namespace {

// Fills a table of four card slots plus "None", and runs the dialog that points the program's
// adapter at the chosen slot. Each showing starts a search, and so does the return from the setup
// window. The search empties the rows, has the adapter look for cards, fills the rows of those
// present and selects the slot in use. The table knows nothing of its window: the window passes in
// its own click handler, so a choice made by the search and one made by the user end in the same
// code. Both work on the adapter held by the shared Evaluation.
constexpr int kNoneOption = 4;

QString oneDecimal(double value)
{
    return QString::fromStdString(formatFixed(value, 1, decimalSeparator()));
}

QLineEdit* slotBox(const QString& name, int width, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setMinimumWidth(width);
    return box;
}

} // namespace

void execModal(QDialog& dialog)
{
    dialog.exec();
}

// ---- CardSlotTable ----------------------------------------------------------------------------

CardSlotTable::CardSlotTable(QWidget* parent, Columns columns) : columns_(columns)
{
    frame_ = new QGroupBox(QStringLiteral("Buffer Select"), parent);
    frame_->setObjectName(QStringLiteral("frameBufferSetup"));
    auto* grid = new QGridLayout(frame_);
    group_ = new QButtonGroup(frame_);
    group_->setExclusive(true);

    // Column 0 belongs to the option buttons. The rows below skip the optional columns under the
    // same conditions as these headings, so the two must change together. With both options off,
    // Descriptor0, Rev and Speed land in columns 1, 2 and 3.
    int column = 1;
    const auto heading = [&](const char* name, const char* caption) {
        auto* label = new QLabel(QString::fromLatin1(caption), frame_);
        label->setObjectName(QString::fromLatin1(name));
        grid->addWidget(label, 0, column++);
    };
    if (columns_.device)
        heading("Label2", "Device");
    heading("Label3", "Descriptor0");
    if (columns_.descriptor1)
        heading("Label4", "Descriptor1");
    heading("Label6", "Rev");
    heading("Label7", "Speed");

    for (int k = 0; k <= kNoneOption; ++k) {
        auto* opt =
            new QRadioButton(k < kNoneOption ? QStringLiteral("EzUsb%1").arg(k) : QStringLiteral("None"), frame_);
        opt->setObjectName(QStringLiteral("optUsbPort_%1").arg(k));
        group_->addButton(opt, k);
        grid->addWidget(opt, k + 1, 0);
        optUsbPort_[static_cast<std::size_t>(k)] = opt;
        // "None" has no detail boxes, and their arrays end at index 3, so the loop must leave
        // before using index 4.
        if (k == kNoneOption)
            break;
        const auto idx = static_cast<std::size_t>(k);
        int c = 1;
        if (columns_.device) {
            // Stays null when the column is switched off, which is why search() tests the pointer
            // before writing. The same holds for txtDescript1_.
            txtUsbPort_[idx] = slotBox(QStringLiteral("txtUsbPort_%1").arg(k), 80, frame_);
            grid->addWidget(txtUsbPort_[idx], k + 1, c++);
        }
        txtDescript0_[idx] = slotBox(QStringLiteral("txtDescript0_%1").arg(k), 160, frame_);
        grid->addWidget(txtDescript0_[idx], k + 1, c++);
        if (columns_.descriptor1) {
            txtDescript1_[idx] = slotBox(QStringLiteral("txtDescript1_%1").arg(k), 140, frame_);
            grid->addWidget(txtDescript1_[idx], k + 1, c++);
        }
        txtDriverRev_[idx] = slotBox(QStringLiteral("txtDriverRev_%1").arg(k), 40, frame_);
        grid->addWidget(txtDriverRev_[idx], k + 1, c++);
        txtSpeed_[idx] = slotBox(QStringLiteral("txtSpeed_%1").arg(k), 40, frame_);
        grid->addWidget(txtSpeed_[idx], k + 1, c++);
    }
    cmdFindEzUsb_ = new QPushButton(QStringLiteral("Search"), frame_);
    cmdFindEzUsb_->setObjectName(QStringLiteral("cmdFindEzUsb"));
    grid->addWidget(cmdFindEzUsb_, kNoneOption + 2, 1);
}

void CardSlotTable::choose(int index, const std::function<void(int)>& select)
{
    option(index)->setChecked(true);
    // setChecked() does not emit clicked(), the signal the selection window listens to, so the
    // handler has to be called here for a choice made by the program.
    select(index);
}

void CardSlotTable::search(UsbAdapter& usb, const std::function<void(int)>& select)
{
    for (std::size_t k = 0; k < 4; ++k) {
        // Every row is reset before the search, so a card that has gone leaves neither its details
        // nor a selectable button behind.
        optUsbPort_[k]->setEnabled(false);
        if (txtUsbPort_[k])
            txtUsbPort_[k]->setText(QStringLiteral("None"));
        txtDescript0_[k]->clear();
        if (txtDescript1_[k])
            txtDescript1_[k]->clear();
        txtDriverRev_[k]->clear();
        txtSpeed_[k]->clear();
    }
    usb.FindUsbBuffers();
    for (int k = 0; k < 4; ++k) {
        const UsbCard& card = usb.card(k);
        // An absent card keeps the disabled, emptied row from the loop above.
        if (!card.Present)
            continue;
        const auto idx = static_cast<std::size_t>(k);
        optUsbPort_[idx]->setEnabled(true);
        if (usb.UsbBufIndex == k)
            choose(k, select);
        if (txtUsbPort_[idx])
            txtUsbPort_[idx]->setText(QString::fromStdString(card.BoardType) + QStringLiteral(" - ") +
                                      QString::number(card.DeviceNumber));
        txtDescript0_[idx]->setText(QString::fromStdString(card.Descriptor0));
        if (txtDescript1_[idx])
            txtDescript1_[idx]->setText(QString::fromStdString(card.Descriptor1));
        txtDriverRev_[idx]->setText(oneDecimal(card.DriverRev));
        txtSpeed_[idx]->setText(oneDecimal(leadingNumber(card.Speed)));
    }
    // -1 stands for no card in use; the handler then runs for "None" as if the user had clicked
    // it.
    if (usb.UsbBufIndex == -1)
        choose(kNoneOption, select);
}

// ---- frmUSBselect -----------------------------------------------------------------------------

frmUSBselect::frmUSBselect(Evaluation& eval, QWidget* mainWindow, QWidget* parent)
    : QDialog(parent), eval_(eval), mainWindow_(mainWindow), slots_(this, CardSlotTable::Columns{})
{
    // The default Columns{} leaves out Device and Descriptor1, so this window shows the short form
    // of the table.
    setObjectName(QStringLiteral("frmUSBselect"));
    setWindowTitle(QStringLiteral("USB SPI Card Selection"));

    auto* cmdDebugUsb = new QPushButton(QStringLiteral("Debug"), this);
    cmdDebugUsb->setObjectName(QStringLiteral("cmdDebugUsb"));
    auto* cmdExit = new QPushButton(QStringLiteral("OK"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdDebugUsb);
    buttons->addWidget(cmdExit);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(slots_.frame());
    layout->addLayout(buttons);

    connect(slots_.searchButton(), &QPushButton::clicked, this, [this] { cmdFindEzUsb_Click(); });
    for (int k = 0; k <= kNoneOption; ++k)
        connect(slots_.option(k), &QRadioButton::clicked, this, [this, k] { optUsbPort_Click(k); });
    connect(cmdDebugUsb, &QPushButton::clicked, this, [this] { cmdDebugUsb_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });

    // Enter in a text box must not press a button.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    Form_Load();
}

// Defined here, where frmUSBdebug is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
frmUSBselect::~frmUSBselect() = default;

void frmUSBselect::Form_Load()
{
    if (mainWindow_)
        move(mainWindow_->pos());
}

// The timer is set before the blocking call because code after that call would wait until the
// window closes. It fires inside the event loop that QDialog::exec() starts.
int frmUSBselect::exec()
{
    // Every showing starts with a search, once the window is up.
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
    return QDialog::exec();
}

void frmUSBselect::Form_Activate()
{
    cmdFindEzUsb_Click();
}

void frmUSBselect::cmdFindEzUsb_Click()
{
    slots_.search(eval_.usb, [this](int k) { optUsbPort_Click(k); });
}

void frmUSBselect::optUsbPort_Click(int index)
{
    UsbAdapter& usb = eval_.usb;
    // "None" has no card behind it, so this branch returns before card(index), and it also raises
    // StopLoop.
    if (index == kNoneOption) {
        usb.dropCard();
        usb.StopLoop = true;
        return;
    }
    usb.UsbBuf = usb.card(index);
    // The adapter's own stored word delay and static bits are handed back to it once UsbBuf is
    // set, so the settings carry over to the newly chosen card.
    usb.UsbSetWordDelay(usb.SpiWordDelay);
    usb.UsbSetSpiBits(usb.SpiStaticBits);
}

void frmUSBselect::cmdDebugUsb_Click()
{
    // Built on first use and then kept, so later openings reuse the same window. It has both a Qt
    // parent and a unique_ptr: the member is destroyed before the base class deletes its children,
    // and a dying child removes itself from its parent, so it is deleted once.
    if (!debug_)
        debug_ = std::make_unique<frmUSBdebug>(eval_, mainWindow_, this);
    runModal(*debug_);
    // Back from the setup window: this window is the active one again.
    Form_Activate();
}

void frmUSBselect::cmdExit_Click()
{
    // Hiding a modal dialog ends its exec() loop, while the object stays alive for the next
    // showing.
    hide();
}

bool frmUSBselect::Form_QueryUnload(bool byUser)
{
    if (!byUser)
        return false;
    cmdExit_Click();
    return true;
}

void frmUSBselect::closeEvent(QCloseEvent* event)
{
    // spontaneous() is true when the window system sent the event, as for the title bar's close
    // button, and false for a close() made in code. Only the first is turned into hiding; the
    // second goes on to QDialog.
    if (Form_QueryUnload(event->spontaneous()))
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace clinora
