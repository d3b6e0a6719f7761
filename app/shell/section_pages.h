#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "core/providers.h"
#include "automation/watch_folder_state.h"

class QHBoxLayout;
class QScrollArea;
class QStackedWidget;

namespace fenwa {

// The selected tab of a section page. A change animates for 300 ms; `settled` fires once the
// index stops changing, so clicking again during the animation reports only the final index.
class TabController : public QObject {
    Q_OBJECT
public:
    TabController(int length, int initialIndex, QObject* parent = nullptr);
    int length() const { return length_; }
    int index() const { return index_; }
    bool indexIsChanging() const { return settleTimer_.isActive(); }
    void animateTo(int index);

signals:
    void indexChanged(int index);  // at once, for the tab bar and the pages
    void settled(int index);

private:
    int length_;
    int index_;
    QTimer settleTimer_;
};

// A row of tabs over a stack of pages; each page is made the first time its tab shows.
class SectionTabs : public QWidget {
    Q_OBJECT
public:
    enum class Look { outlinedPills, underlined };
    struct Tab {
        QString title;
        QString subtitle;  // empty: a single label
        std::function<QWidget*(QWidget* parent)> makePage;
    };
    SectionTabs(Look look, std::vector<Tab> tabs, TabController* controller, QWidget* parent = nullptr);
    void setBadge(int tab, int value);  // shown while above 0
    int badge(int tab) const;
    QWidget* tabButton(int tab) const { return buttons_[tab]; }
    // The tab's page, made now when it was not yet.
    QWidget* page(int tab);
    QStackedWidget* stack() const { return stack_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void showIndex(int index);
    Look look_;
    std::vector<Tab> tabs_;
    TabController* controller_;
    QWidget* bar_;
    QScrollArea* barScroll_ = nullptr;
    std::vector<QWidget*> buttons_;
    std::vector<QWidget*> holders_;  // one per tab in the stack; the page goes in when made
    std::vector<QWidget*> pages_;
    std::vector<int> badges_;
    QStackedWidget* stack_;
};

// The Compress section: Pipeline, Batch and Watch Folders.
class PipelineSection : public QWidget {
    Q_OBJECT
public:
    explicit PipelineSection(ProviderContainer& container, QWidget* parent = nullptr);
    TabController* controller() const { return controller_; }
    SectionTabs* tabs() const { return tabs_; }
    // 'Inbox' processed 3 file(s), 1 failed
    static QString watchRunMessage(const WatchRunSummary& summary);

private:
    void onPipelineTabChanged(int index);
    void syncPipelineTab(int value);
    void showWatchRunMessage(const std::optional<WatchRunSummary>& summary);
    ProviderContainer& container_;
    TabController* controller_;
    SectionTabs* tabs_;
    std::vector<Subscription> subscriptions_;
};

// The Settings section: Settings, Profiles, Cloud, MCP and CLI.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(ProviderContainer& container, QWidget* parent = nullptr);
    TabController* controller() const { return controller_; }
    SectionTabs* tabs() const { return tabs_; }

private:
    ProviderContainer& container_;
    TabController* controller_;
    SectionTabs* tabs_;
    Subscription subscription_;
};

// The help section: About Fenwa, Features and FAQ; always opens on the first tab.
class HelpSection : public QWidget {
    Q_OBJECT
public:
    explicit HelpSection(ProviderContainer& container, QWidget* parent = nullptr);
    TabController* controller() const { return controller_; }
    SectionTabs* tabs() const { return tabs_; }

private:
    TabController* controller_;
    SectionTabs* tabs_;
};

}  // namespace fenwa
