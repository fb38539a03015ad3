// Tabs with pictures over a stack of pages. A change of tab, whether by click, key or program,
// is first offered to a veto function; a refused change leaves the current tab selected.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>

class QStackedWidget;
class QTabBar;

namespace zotp {

class TabWindow : public QWidget {
    Q_OBJECT
public:
    explicit TabWindow(QWidget* parent = nullptr);

    // Adds a page (re-parented into the window); returns its index.
    int AddTab(QWidget* page, const QString& label, const QIcon& icon = {});
    void RemoveAllTabs();
    int TabCount() const;
    void SetTabLabel(int index, const QString& label);
    QString TabLabel(int index) const;
    QWidget* Page(int index) const;
    int ActiveTab() const;
    // Asks the veto first; true when `index` is now the active tab.
    bool SetActiveTab(int index);
    // Called with the index about to become active; returning false refuses the change.
    void SetChangeFilter(std::function<bool(int newIndex)> allow);
    void SetTabFont(const QFont& font);
    void SetMaxTabWidth(int pixels);
    void SetIconSize(QSize size);
    QTabBar* Bar() const { return m_bar; }

signals:
    void activeTabChanged(int index);

private slots:
    void onCurrentChanged(int index);

private:
    QTabBar* m_bar;
    QStackedWidget* m_stack;
    std::function<bool(int)> m_allow;
    int m_current = -1;
    bool m_reverting = false;
};

}  // namespace zotp
