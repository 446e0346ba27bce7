// SPDX-License-Identifier: GPL-3.0-or-later
// The drawings kept and copied look exactly like the style's own, however the widget changes:
// a group frame like a group box, a box with the panel-keeping style like any other box.

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>

#include "widgets/group_frame.h"
#include "widgets/panel_cache_style.h"

using namespace clinora;

namespace {

// Largest difference of any colour channel of any pixel; -1 when the sizes differ.
int largestDifference(const QImage& a, const QImage& b)
{
    // Unequal sizes end here, since the loop takes its bounds from the first image and would read
    // outside a smaller second one. The -1 cannot be mistaken for the 0 of equal images.
    if (a.size() != b.size())
        return -1;
    // Both go to one format first, so that the same channels with the same depth are compared.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // Takes the maximum and not a sum or mean: one pixel with red 200 against 203 gives 3,
            // however many others agree, so a result of 0 means that every pixel is equal.
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// Builds the same content around either frame class, so that a difference in the pictures can only
// come from the class. The frame owns the box as its parent; the raw pointer is valid as long as
// the frame lives.
template <class Frame>
struct Framed {
    Framed() : frame(QStringLiteral("Output  Registers"))
    {
        auto* layout = new QVBoxLayout(&frame);
        box = new QLineEdit(QStringLiteral("3.300"), &frame);
        layout->addWidget(box);
        frame.resize(220, 90);
    }
    Frame frame;
    QLineEdit* box;
};

} // namespace

TEST(GroupFrameTest, LooksLikeAGroupBoxThroughEveryChange)
{
    Framed<QGroupBox> plain;
    Framed<GroupFrame> copied;
    // The changes add up and are not undone: from "disabled" on, both frames stay disabled through
    // the remaining steps. The order is therefore part of the test.
    const std::pair<const char*, std::function<void(QGroupBox&, QLineEdit&)>> changes[] = {
        {"first drawing", [](QGroupBox&, QLineEdit&) {}},
        {"a box's text", [](QGroupBox&, QLineEdit& box) { box.setText(QStringLiteral("-0.125")); }},
        {"title", [](QGroupBox& f, QLineEdit&) { f.setTitle(QStringLiteral("Status Register")); }},
        {"size", [](QGroupBox& f, QLineEdit&) { f.resize(300, 140); }},
        {"disabled", [](QGroupBox& f, QLineEdit&) { f.setEnabled(false); }},
        {"right to left", [](QGroupBox& f, QLineEdit&) { f.setLayoutDirection(Qt::RightToLeft); }},
        {"palette",
         [](QGroupBox& f, QLineEdit&) {
             QPalette p = f.palette();
             p.setColor(QPalette::WindowText, Qt::darkRed);
             p.setColor(QPalette::Window, Qt::yellow);
             f.setPalette(p);
         }},
        {"font",
         [](QGroupBox& f, QLineEdit&) {
             QFont font = f.font();
             // Works from the current size, so both frames grow by the same amount and the title
             // needs more room.
             font.setPointSize(font.pointSize() + 4);
             f.setFont(font);
         }},
    };
    for (const auto& [name, change] : changes) {
        change(plain.frame, *plain.box);
        change(copied.frame, *copied.box);
        // Grabbing after each change makes both frames draw again, which would show a kept drawing
        // that is out of date.
        EXPECT_EQ(largestDifference(plain.frame.grab().toImage(), copied.frame.grab().toImage()), 0) << name;
    }
}

TEST(PanelCacheStyleTest, BoxesLookAsTheStyleDrawsThemThroughEveryChange)
{
    // Two boxes of each kind, so that the second of the same size and look copies the first's.
    QWidget plain, copied;
    QLineEdit* plainBoxes[] = {new QLineEdit(&plain), new QLineEdit(&plain)};
    QLineEdit* copiedBoxes[] = {new QLineEdit(&copied), new QLineEdit(&copied)};
    for (int i = 0; i < 2; ++i) {
        // Only the copied boxes get the style; the plain ones are the reference. setStyle does not
        // take ownership of the style.
        copiedBoxes[i]->setStyle(panelCacheStyle());
        for (QLineEdit* box : {plainBoxes[i], copiedBoxes[i]}) {
            // The boxes start at y 10 and 50 and are 28 high, so they do not overlap and the
            // second ends at 78, inside the height of 100 set below.
            box->setGeometry(10, 10 + 40 * i, 120, 28);
            box->setAlignment(Qt::AlignRight);
        }
    }
    plain.resize(200, 100);
    copied.resize(200, 100);
    // Some steps return to an earlier look, as disabled then enabled and no frame then framed, so
    // a drawing kept from before must fit again. The size set midway stays for all later steps.
    const std::pair<const char*, std::function<void(QLineEdit&)>> changes[] = {
        {"first drawing", [](QLineEdit& b) { b.setText(QStringLiteral("3.300")); }},
        {"text", [](QLineEdit& b) { b.setText(QStringLiteral("-0.125")); }},
        {"read-only", [](QLineEdit& b) { b.setReadOnly(true); }},
        {"size", [](QLineEdit& b) { b.resize(90, 24); }},
        {"disabled", [](QLineEdit& b) { b.setEnabled(false); }},
        {"enabled", [](QLineEdit& b) { b.setEnabled(true); }},
        {"no frame", [](QLineEdit& b) { b.setFrame(false); }},
        {"framed", [](QLineEdit& b) { b.setFrame(true); }},
        {"palette",
         [](QLineEdit& b) {
             QPalette p = b.palette();
             p.setColor(QPalette::Base, Qt::yellow);
             p.setColor(QPalette::Text, Qt::darkRed);
             b.setPalette(p);
         }},
    };
    for (const auto& [name, change] : changes) {
        // Both boxes are changed before the grab, so the two are alike again when they are drawn
        // and the second has something to copy.
        for (int i = 0; i < 2; ++i) {
            change(*plainBoxes[i]);
            change(*copiedBoxes[i]);
        }
        EXPECT_EQ(largestDifference(plain.grab().toImage(), copied.grab().toImage()), 0) << name;
    }
}
