#include "platform/AccessibleControls.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/AnimationStrip.h"
#include "platform/CircularGauge.h"
#include "platform/DialogBase.h"
#include "platform/NumericIndicator.h"
#include "platform/OnOffSwitch.h"
#include "platform/StatusLine.h"

namespace zotp {

namespace {

// The digits as a number: "012345" for the code 12345 in six cells, the value it is going to,
// never a frame of the running animation. An accessible name set by the page takes precedence.
class IndicatorAccessible : public QAccessibleWidget {
public:
    explicit IndicatorAccessible(NumericIndicator* indicator)
        : QAccessibleWidget(indicator, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const auto* indicator = static_cast<const NumericIndicator*>(widget());
        const QString digits = indicator->TextFor(indicator->Value());
        if (t == QAccessible::Value) {
            return digits;
        }
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return digits;
        }
        return QAccessibleWidget::text(t);
    }
};

// A progress bar that reads its label as name and its value text ("42%") as value.
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(CircularGauge* gauge)
        : QAccessibleWidget(gauge, QAccessible::ProgressBar) {
        addControllingSignal(QStringLiteral("clicked(int)"));
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        // The label says what the gauge is doing; without one, its accessible name says what
        // it is for.
        if (t == QAccessible::Name && !Gauge()->Label().isEmpty()) {
            return Gauge()->Label();
        }
        if (t == QAccessible::Value) {
            return Gauge()->ValueText();
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled()) {
            names << pressAction();
        }
        return names;
    }

    void doAction(const QString& name) override {
        if (name == pressAction() && widget()->isEnabled()) {
            emit Gauge()->clicked(Gauge()->ControlId());
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QVariant currentValue() const override { return Gauge()->Value(); }
    void setCurrentValue(const QVariant&) override {}  // the download sets it, not the user
    QVariant maximumValue() const override { return Gauge()->Maximum(); }
    QVariant minimumValue() const override { return Gauge()->Minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    CircularGauge* Gauge() const { return static_cast<CircularGauge*>(widget()); }
};

// A check box: checked while on; its name comes from its label (buddy) or accessible name.
class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(OnOffSwitch* control)
        : QAccessibleWidget(control, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<const OnOffSwitch*>(widget())->IsOn();
        return s;
    }

    QStringList actionNames() const override {
        return QStringList(toggleAction()) << QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction()) {
            // The same path as the keyboard, so the dialog hears the change.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
            QCoreApplication::sendEvent(widget(), &press);
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

class StatusAccessible : public QAccessibleWidget {
public:
    explicit StatusAccessible(StatusLine* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const StatusLine*>(widget())->Text();
        }
        return QAccessibleWidget::text(t);
    }
};

// A dialog reads as a dialog named by the shared caption title; a page of a tab window as a
// pane.
class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(DialogBase* dialog)
        : QAccessibleWidget(dialog, dialog->DialogKind() == DialogBase::Kind::TopLevel
                                        ? QAccessible::Dialog
                                        : QAccessible::Pane) {}
};

QAccessibleInterface* MakeInterface(const QString&, QObject* object) {
    if (auto* dialog = qobject_cast<DialogBase*>(object)) {
        return new DialogAccessible(dialog);
    }
    if (auto* strip = qobject_cast<AnimationStrip*>(object)) {
        return new QAccessibleWidget(strip, QAccessible::Animation);
    }
    if (auto* indicator = qobject_cast<NumericIndicator*>(object)) {
        return new IndicatorAccessible(indicator);
    }
    if (auto* gauge = qobject_cast<CircularGauge*>(object)) {
        return new GaugeAccessible(gauge);
    }
    if (auto* control = qobject_cast<OnOffSwitch*>(object)) {
        return new SwitchAccessible(control);
    }
    if (auto* line = qobject_cast<StatusLine*>(object)) {
        return new StatusAccessible(line);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleControls() {
    static const bool installed = [] {
        QAccessible::installFactory(MakeInterface);
        return true;
    }();
    (void)installed;
}

void NotifyAccessibleChange(QWidget* widget, QAccessible::Event what) {
    if (QAccessible::isActive()) {
        QAccessibleEvent event(widget, what);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace zotp
