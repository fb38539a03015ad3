/*
 * Measures the text or picture of a widget and its descendants against the room each control gives
 * it, and collects those that do not fit. FindCutTexts walks the tree, CheckWidget picks the check
 * by class, and CheckLabel and CheckLine compare sizes, adding at most one entry per widget. Rooms
 * come from the current geometry, so the layout has to be settled before the call.
 */
#include "platform/TextFit.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/LinkButton.h"
#include "platform/PromptEdit.h"
#include "platform/StatusLine.h"
#include "platform/SvgButton.h"

namespace zotp {

namespace {

QString NameOf(const QWidget* widget) {
    // The class name from the meta-object includes its namespace, as in zotp::StatusLine.
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// The pixels a text covers, measured without rounding and then rounded to the nearest pixel:
// a glyph that overhangs its room by a fraction of a pixel (a fallback font's slightly deeper
// line, say) loses nothing visible.
QSize Needed(const QFont& font, const QString& text, int flags, int wrapWidth = 0) {
    const QFontMetricsF metrics(font);
    QSizeF size;
    if (flags & Qt::TextWordWrap) {
        // The height of 1e6 is in effect unlimited, so the result shows how tall the text grows
        // when wrapped at wrapWidth.
        size = metrics.boundingRect(QRectF(0, 0, wrapWidth, 1e6), flags, text).size();
    } else {
        size = metrics.size(flags, text);
    }
    // A width of 100.4 becomes 100 and fits a room of 100; 100.5 becomes 101 and is reported.
    return QSize(static_cast<int>(std::lround(size.width())),
                 static_cast<int>(std::lround(size.height())));
}

// A single-line text (mnemonics as drawn) against a room.
void CheckLine(const QWidget* widget, const QString& text, const QFont& font, QSize room,
               std::vector<CutText>& cut) {
    if (text.isEmpty()) {
        return;
    }
    const QSize needed = Needed(font, text, Qt::TextShowMnemonic);
    // Width is tested first, so a text both too wide and too tall is reported with its widths
    // only.
    if (needed.width() > room.width()) {
        cut.push_back({NameOf(widget), text, needed.width(), room.width()});
    } else if (needed.height() > room.height()) {
        cut.push_back({NameOf(widget), text, needed.height(), room.height()});
    }
}

void CheckLabel(const QLabel* label, std::vector<CutText>& cut) {
    // contentsRect() leaves out the frame but not the label's own margin, which is taken off here.
    const QRect contents = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                          -label->margin(), -label->margin());
    if (const QPixmap picture = label->pixmap(); !picture.isNull()) {
        // Logical pixels are the unit of the room: a pixmap 64 wide with a device pixel ratio of 2
        // counts as 32.
        const QSize size = picture.deviceIndependentSize().toSize();
        if (size.width() > contents.width() || size.height() > contents.height()) {
            cut.push_back({NameOf(label), QStringLiteral("<picture>"),
                           std::max(size.width(), size.height()),
                           std::min(contents.width(), contents.height())});
        }
        return;
    }
    const QString text = label->text();
    if (text.isEmpty()) {
        return;
    }
    if (label->wordWrap()) {
        const QSize needed =
            Needed(label->font(), text, Qt::TextWordWrap | Qt::TextShowMnemonic, contents.width());
        // Wrapping turns excess width into extra lines, so height is the usual failure and comes
        // first. Width can still fail when a single word is wider than the label.
        if (needed.height() > contents.height()) {
            cut.push_back({NameOf(label), text, needed.height(), contents.height()});
        } else if (needed.width() > contents.width()) {
            cut.push_back({NameOf(label), text, needed.width(), contents.width()});
        }
        return;
    }
    const QSize needed = Needed(label->font(), text, Qt::TextShowMnemonic);
    if (needed.width() > contents.width()) {
        cut.push_back({NameOf(label), text, needed.width(), contents.width()});
    } else if (needed.height() > contents.height()) {
        cut.push_back({NameOf(label), text, needed.height(), contents.height()});
    }
}

void CheckWidget(const QWidget* widget, std::vector<CutText>& cut) {
    // qobject_cast also accepts subclasses, and the first match ends the chain. A widget of
    // another kind, such as a plain QPushButton, is passed over without an entry.
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        CheckLabel(label, cut);
    } else if (const auto* svg = qobject_cast<const SvgButton*>(widget)) {
        CheckLine(svg, svg->text(), svg->font(), svg->TextRoom(), cut);
    } else if (const auto* link = qobject_cast<const LinkButton*>(widget)) {
        CheckLine(link, link->text(), link->font(), link->TextRoom(), cut);
    } else if (const auto* status = qobject_cast<const StatusLine*>(widget)) {
        // Text() returns the full text, not the elided one that is painted, so a line shown with
        // an ellipsis is reported.
        CheckLine(status, status->Text(), status->font(), status->TextRoom(), cut);
    } else if (const auto* edit = qobject_cast<const PromptEdit*>(widget)) {
        CheckLine(edit, edit->Prompt(), edit->font(), edit->PromptRoom(), cut);
    }
}

}  // namespace

std::vector<CutText> FindCutTexts(const QWidget* root) {
    std::vector<CutText> cut;
    // findChildren does not return the root, so it is checked separately, and without a visibility
    // test.
    CheckWidget(root, cut);
    for (const QWidget* child : root->findChildren<const QWidget*>()) {
        // isVisibleTo asks whether the child would show if root were shown, so a window can be
        // checked before it is on screen.
        if (child->isWindow() || !child->isVisibleTo(root)) {
            continue;
        }
        CheckWidget(child, cut);
    }
    return cut;
}

QString DescribeCutTexts(const std::vector<CutText>& cut) {
    QStringList lines;
    for (const CutText& c : cut) {
        // A label named title might give: title: "Save all" needs 58 px, has 50.
        lines << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                     .arg(c.control, c.text)
                     .arg(c.needed)
                     .arg(c.room);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace zotp
