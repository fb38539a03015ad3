/*
 * Keeps a tab bar and a stack of pages in step by index, with m_current as the last accepted tab.
 * A change of the bar arrives in onCurrentChanged, which asks the filter and then either moves the
 * stack or puts the bar back. m_reverting marks changes the class makes itself, so that they reach
 * neither the filter nor activeTabChanged.
 */
#include "platform/TabWindow.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace zotp {

TabWindow::TabWindow(QWidget* parent)
    : QWidget(parent), m_bar(new QTabBar(this)), m_stack(new QStackedWidget(this)) {
    m_bar->setObjectName(QStringLiteral("tabWindowBar"));
    m_bar->setExpanding(false);
    m_bar->setDrawBase(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_stack, 1);
    connect(m_bar, &QTabBar::currentChanged, this, &TabWindow::onCurrentChanged);
}

int TabWindow::AddTab(QWidget* page, const QString& label, const QIcon& icon) {
    // The page goes in before its tab, so the stack already holds it when the first tab is adopted
    // below.
    m_stack->addWidget(page);
    // The first tab becomes current on its own; that is not a change anybody can refuse.
    m_reverting = true;
    const int index = m_bar->addTab(icon, label);
    m_reverting = false;
    // True only for the first tab, after construction or RemoveAllTabs; it is adopted without a
    // signal.
    if (m_current < 0) {
        m_current = m_bar->currentIndex();
        m_stack->setCurrentIndex(m_current);
    }
    return index;
}

void TabWindow::RemoveAllTabs() {
    m_reverting = true;
    while (m_bar->count() > 0) {
        m_bar->removeTab(m_bar->count() - 1);
    }
    while (m_stack->count() > 0) {
        // removeWidget does not delete the page, which stays a child of the stack.
        m_stack->removeWidget(m_stack->widget(m_stack->count() - 1));
    }
    m_reverting = false;
    m_current = -1;
}

int TabWindow::TabCount() const {
    return m_bar->count();
}

void TabWindow::SetTabLabel(int index, const QString& label) {
    m_bar->setTabText(index, label);
}

QString TabWindow::TabLabel(int index) const {
    return m_bar->tabText(index);
}

QWidget* TabWindow::Page(int index) const {
    return m_stack->widget(index);
}

int TabWindow::ActiveTab() const {
    return m_current;
}

bool TabWindow::SetActiveTab(int index) {
    if (index < 0 || index >= m_bar->count()) {
        return false;
    }
    m_bar->setCurrentIndex(index);
    // The bar emits its signal during setCurrentIndex, so the filter has already decided here.
    // Asking for the tab that is already active gives true without calling the filter.
    return m_current == index;
}

void TabWindow::SetChangeFilter(std::function<bool(int newIndex)> allow) {
    m_allow = std::move(allow);
}

void TabWindow::SetTabFont(const QFont& font) {
    m_bar->setFont(font);
    m_bar->update();
}

void TabWindow::SetMaxTabWidth(int pixels) {
    // This replaces the bar's whole style sheet, including one set elsewhere.
    m_bar->setStyleSheet(QStringLiteral("QTabBar::tab { max-width: %1px; }").arg(pixels));
}

void TabWindow::SetIconSize(QSize size) {
    m_bar->setIconSize(size);
}

void TabWindow::onCurrentChanged(int index) {
    if (m_reverting || index == m_current) {
        return;
    }
    // The tab bar has already moved; a refused change puts it back before the page changes,
    // whatever made the change (click, key, wheel or program).
    if (m_allow && !m_allow(index)) {
        m_reverting = true;
        m_bar->setCurrentIndex(m_current);
        m_reverting = false;
        return;
    }
    // Updated before the signal, so a handler that calls ActiveTab() gets the new index and finds
    // its page shown.
    m_current = index;
    m_stack->setCurrentIndex(index);
    emit activeTabChanged(index);
}

}  // namespace zotp
