/*
 * Shows the saved workflows as cards, first those that suit the current batch format and then all
 * of them, and passes apply, edit, remove and create on to the caller. The free functions at the
 * top decide what matches, what needs repair and what may be applied; the cards and the list only
 * display those answers. setInputs() is the way in for data: it stores the inputs and rebuild()
 * makes the whole body anew from them. Theme changes take the same path, because the cards fix
 * their colours when they are built.
 */
#include "automation/ui/workflows/saved_workflow_list.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "automation/batch_state.h"
#include "automation/ui/workflow_stage_tags.h"
#include "core/later_turn.h"
#include "model/pipeline_kinds.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/elided_label.h"
#include "widgets/screen_parts.h"
#include "widgets/searchable_select.h"

namespace fenwa {

std::optional<QString> workflowSourceFormat(const SavedWorkflow& workflow) {
    // No value means the workflow converts nothing and so is not tied to a source format.
    if (!workflow.config.needsConversion()) return std::nullopt;
    return sourceFormatOf(workflow.config.conversionOp);
}

bool matchesBatchFormat(const SavedWorkflow& workflow, const std::optional<QString>& batchFormat) {
    const std::optional<QString> source = workflowSourceFormat(workflow);
    // A workflow without a conversion matches any batch, even one without a format. One that
    // converts from csv matches only a csv batch; the comparison is exact, including upper and
    // lower case.
    return !source || source == batchFormat;
}

// Tells whether the cloud step lacks a usable account. Only profiles with verifiedAt set count.
// With verified profiles A and B, a workflow naming A is fine, one naming C needs a fix, and one
// naming none is fine as long as a verified profile exists for its provider.
bool workflowNeedsCloudFix(const SavedWorkflow& workflow, const ProfilesByProvider& profiles) {
    const PipelineConfig& c = workflow.config;
    if (!hasCloudStep(c.mode)) return false;
    if (!c.cloudProviderType) return true;
    std::vector<QString> verified;
    if (const auto it = profiles.find(*c.cloudProviderType); it != profiles.end())
        for (const CloudProfile& p : it->second)
            if (p.verifiedAt) verified.push_back(p.id);
    // Tested before the profile id, so a workflow that names no profile still needs a fix when its
    // provider has no verified one.
    if (verified.empty()) return true;
    if (!c.cloudProfileId) return false;
    return std::find(verified.begin(), verified.end(), *c.cloudProfileId) == verified.end();
}

// Stricter than matchesBatchFormat(): the cloud setup must be in order and runnerRefusal() must
// have no objection. The caller passes needsCloudFix in, since working it out takes the profiles,
// which are not available here.
bool canApplyWorkflow(const SavedWorkflow& workflow, const std::optional<QString>& batchFormat, bool needsCloudFix) {
    if (needsCloudFix || runnerRefusal(workflow.config)) return false;
    if (!workflow.config.needsConversion()) return true;
    // Without a batch format a converting workflow cannot be applied; a csv workflow needs a csv
    // batch.
    return batchFormat && batchFormat == workflowSourceFormat(workflow);
}

namespace {

// A text of at most `lines` lines, broken anywhere and cut with an ellipsis; text() stays whole.
class ElidedText : public QLabel {
public:
    ElidedText(const QString& text, int lines, const TextStyle& style, const QColor& color)
        : QLabel(text), lines_(lines), font_(style.font()), color_(color) {
        setToolTip(text);
        // The text's width is ignored by the layout, so a long name or prefix is cut to the column
        // instead of widening the card.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    // Uses the same line breaking as paintEvent(), so the height reserved for a width equals the
    // number of lines drawn at that width.
    int heightForWidth(int width) const override { return int(layoutLines(width).size()) * lineHeight(); }
    // Before the first layout there is no real width yet; 180 is used to estimate the height.
    QSize sizeHint() const override { return {40, heightForWidth(width() > 0 ? width() : 180)}; }
    QSize minimumSizeHint() const override { return {20, lineHeight()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font_);
        p.setPen(color_);
        const QStringList shown = layoutLines(width());
        for (int i = 0; i < shown.size(); ++i)
            p.drawText(QRect(0, i * lineHeight(), width(), lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, shown[i]);
    }

private:
    int lineHeight() const { return QFontMetrics(font_).lineSpacing(); }
    QStringList layoutLines(int width) const {
        const QFontMetrics fm(font_);
        // A single line needs no wrapping. The width is kept at 1 or more because this branch also
        // serves a widget that has no width yet.
        if (width <= 0 || lines_ == 1) return {fm.elidedText(text(), Qt::ElideRight, std::max(width, 1))};
        std::vector<int> starts;
        QStringList out = wrappedLines(text(), font_, width, lines_, &starts);
        // When all permitted lines are used, the last one is laid out again from its start to the
        // end of the whole text and then cut. With two lines and text enough for three, line two
        // thus ends in an ellipsis. If the rest fits, elidedText() returns it unchanged.
        if (int(out.size()) == lines_) out.back() = fm.elidedText(text().mid(starts.back()), Qt::ElideRight, width);
        return out;
    }
    int lines_;
    QFont font_;
    QColor color_;
};

QLabel* sectionHeader(const QString& text) {
    const AppTheme& t = currentTheme();
    TextStyle s = t.text.labelSmall;
    s.weight = 600;
    auto* l = textLabel(text, s, t.mutedText());
    l->setContentsMargins(4, 6, 4, 2);
    return l;
}

}  // namespace

// ---- card ----

SavedWorkflowCard::SavedWorkflowCard(const SavedWorkflow& workflow, const std::optional<QString>& batchFormat,
                                     WorkflowCardFlags flags, bool applyAllowed, const WorkflowListActions& actions,
                                     QWidget* parent)
    : QFrame(parent), workflow_(workflow), flags_(flags) {
    setObjectName(QStringLiteral("savedWorkflowCard"));
    setAccessibleName(workflow.name);
    const AppTheme& t = currentTheme();
    const QColor warning = t.colors.warning;
    auto* column = new QVBoxLayout(this);
    // The right margin is smaller than the left so that the menu button sits near the edge; the
    // action button below makes up the difference itself.
    column->setContentsMargins(12, 0, 4, 10);
    column->setSpacing(4);

    TextStyle nameStyle = t.text.titleSmall;
    nameStyle.weight = 700;
    // The label keeps the full name in text() and in its tooltip, however short it is drawn.
    auto* name = new ElidedText(workflow.name, 1, nameStyle, flags.applied ? t.scheme.primary : t.scheme.onSurface);
    name->setObjectName(QStringLiteral("workflowName"));
    SearchableSelect<QString>::Config menu;
    menu.items = {QStringLiteral("Edit"), QStringLiteral("Delete")};
    menu.labelOf = [](const QString& s) { return s; };
    menu.isDestructive = [](const QString& s) { return s == QStringLiteral("Delete"); };
    // The callback holds copies of the workflow and of both actions, so it does not depend on the
    // list's inputs staying as they are. An action that was not supplied is skipped.
    menu.onChanged = [edit = actions.edit, remove = actions.remove, workflow](const QString& entry) {
        if (entry == QStringLiteral("Edit") && edit) edit(workflow);
        if (entry == QStringLiteral("Delete") && remove) remove(workflow.id);
    };
    menu.options.actionsMenu = true;
    auto* more = new SearchableSelect<QString>(std::move(menu));
    more->setFixedSize(36, 40);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    top->addWidget(name, 1, Qt::AlignVCenter);
    top->addWidget(more);
    column->addLayout(top);

    auto* tags = new WorkflowStageTags(workflow.config);
    // The row has no parent until it is added to the layout. An unused one must therefore be
    // deleted here, as nothing else owns it, and leaving it out also avoids an empty gap in the
    // column.
    if (!tags->tags().isEmpty()) column->addWidget(tags);
    else delete tags;
    column->addWidget(textLabel(batchModeLabel(workflow.config.mode), t.text.labelSmall, t.mutedText()));

    // A prefix that remains in a configuration whose mode has no cloud step is not shown.
    if (hasCloudStep(workflow.config.mode) && !workflow.config.cloudRemotePrefix.isEmpty()) {
        auto* prefix = new ElidedText(workflow.config.cloudRemotePrefix, 2, t.text.labelSmall, t.mutedText());
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        row->addWidget(iconLabel(icons::solid(0xF07B), t.mutedText(), 10), 0, Qt::AlignTop);
        row->addWidget(prefix, 1);
        column->addLayout(row);
    }
    TextStyle warningStyle = t.text.labelSmall;
    warningStyle.weight = 600;
    // Both warnings are shown independently of the button below, so an applied workflow can still
    // carry them.
    if (flags.needsCloudFix) {
        column->addWidget(rowOf({iconLabel(icons::solid(0xF071), warning, 11),
                                 textLabel(QStringLiteral("Cloud config missing"), warningStyle, warning)},
                                true, 5));
    }
    const std::optional<QString> refusal = runnerRefusal(workflow.config);
    if (refusal) {
        // Wrapped, so the card keeps the width of the column.
        QLabel* text = textLabel(QStringLiteral("Conversion runs on the Pipeline page only"), warningStyle, warning);
        text->setWordWrap(true);
        QWidget* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        line->addWidget(iconLabel(icons::solid(0xF071), warning, 11), 0, Qt::AlignTop);
        line->addWidget(text, 1);
        row->setObjectName(QStringLiteral("workflowCannotRun"));
        // The card shows a short fixed sentence; the actual reason given by runnerRefusal() is in
        // the tooltip.
        row->setToolTip(*refusal);
        column->addWidget(row);
    }
    // Either problem replaces Apply with Fix, which opens the editor.
    const bool needsFix = flags.needsCloudFix || refusal;

    // Applied wins over matching: the card then shows a mark and no button, so the same workflow
    // is not applied twice from here. A card that is neither, as in the "All" section, gets no
    // button and keeps only its menu.
    if (flags.applied) {
        TextStyle s = t.text.labelMedium;
        s.weight = 700;
        column->addWidget(rowOf({iconLabel(icons::solid(0xF00C), t.scheme.primary, 12),
                                 textLabel(QStringLiteral("Applied"), s, t.scheme.primary)},
                                true, 6));
    } else if (flags.matching) {
        auto* action = new QPushButton;
        action->setCursor(Qt::PointingHandCursor);
        action->setAutoDefault(false);
        const QString font = fontCss(textFontFamily(), 12, 600);
        if (!needsFix) {
            action->setText(QStringLiteral("Apply Workflow"));
            action->setObjectName(QStringLiteral("applyWorkflowButton"));
            // False is passed because this branch is reached only when no fix is needed. What
            // remains is the caller's applyAllowed and the format check, so the button can be
            // visible but disabled, for example while applyAllowed is false.
            action->setEnabled(applyAllowed && canApplyWorkflow(workflow, batchFormat, false));
            action->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                                 "border-radius: 8px; padding: 5px 8px; %3 } QPushButton:disabled { "
                                                 "color: %4; border-color: %5; }")
                                      .arg(cssColor(t.scheme.primary), cssColor(withAlpha(t.scheme.primary, 0.6)), font,
                                           cssColor(withAlpha(t.mutedText(), 0.6)), cssColor(withAlpha(t.mutedText(), 0.3))));
            connect(action, &QPushButton::clicked, this, [apply = actions.apply, workflow] {
                if (apply) apply(workflow);
            });
        } else {
            action->setText(QStringLiteral("Fix Workflow"));
            action->setObjectName(QStringLiteral("fixWorkflowButton"));
            action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                                                 "padding: 6px 8px; %3 }")
                                      .arg(cssColor(t.scheme.secondaryContainer), cssColor(t.scheme.onSecondaryContainer), font));
            // Fixing is the same action as Edit in the menu.
            connect(action, &QPushButton::clicked, this, [edit = actions.edit, workflow] {
                if (edit) edit(workflow);
            });
        }
        column->addSpacing(4);
        auto* line = new QHBoxLayout;
        // The 8 pixels here and the column's right margin of 4 make 12, equal to the left margin,
        // so the button is centred in the card.
        line->setContentsMargins(0, 0, 8, 0);
        line->addWidget(action, 1);
        column->addLayout(line);
    }
}

void SavedWorkflowCard::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The bottom inset leaves room for the shadow, which is moved down by up to 3 pixels on an
    // applied card and 1 on the others.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, flags_.applied ? -3 : -2);
    // A soft shadow under the card; the applied one sits higher.
    const int depth = flags_.applied ? 3 : 1;
    p.setPen(Qt::NoPen);
    // Drawn from the farthest layer to the nearest, each stronger than the one before. In the
    // light theme an applied card gets alpha 6, 9 and 18 at offsets 3, 2 and 1.
    for (int i = depth; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, t.dark ? 40 / i : 18 / i));
        p.drawRoundedRect(box.translated(0, i), 10, 10);
    }
    QColor fill = flags_.applied ? t.scheme.primaryContainer : t.scheme.surfaceContainerLow;
    if (flags_.applied && t.dark) fill = lerpColor(t.scheme.surfaceContainerLow, t.scheme.primaryContainer, 0.6);
    p.setBrush(fill);
    // The applied border takes precedence over the warning border, in the same order as the
    // constructor chooses between mark and button. The refusal is asked for again because flags_
    // carries only the cloud problem.
    if (flags_.applied) p.setPen(QPen(t.scheme.primary, 1.5));
    else if (flags_.needsCloudFix || runnerRefusal(workflow_.config)) p.setPen(QPen(t.colors.warning, 1.5));
    else p.setPen(Qt::NoPen);
    p.drawRoundedRect(box, 10, 10);
}

// ---- list ----

SavedWorkflowList::SavedWorkflowList(WorkflowListActions actions, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("savedWorkflowList"));
    // A plain QWidget subclass paints the background from its style sheet only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    // A press can remove the card it came from: every action runs after the press has returned.
    auto later = [this](auto f) {
        return [this, f](auto... args) {
            // The arguments are copied into the delayed call, so they outlive the card that sent
            // them. An action the caller left empty becomes a wrapper that does nothing, which is
            // why actions_.create() can be called below without a check.
            if (f) inLaterTurn(this, [f, args...] { f(args...); });
        };
    };
    actions_.apply = later(actions.apply);
    actions_.edit = later(actions.edit);
    actions_.remove = later(actions.remove);
    actions_.create = later(actions.create);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 10, 8, 8);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->setSpacing(4);
    title_ = new QLabel(QStringLiteral("Workflows"));
    newButton_ = new QPushButton(QStringLiteral("New"));
    newButton_->setObjectName(QStringLiteral("newWorkflowButton"));
    newButton_->setCursor(Qt::PointingHandCursor);
    newButton_->setAutoDefault(false);
    newIcon_ = new QToolButton;
    newIcon_->setObjectName(QStringLiteral("newWorkflowIcon"));
    newIcon_->setToolTip(QStringLiteral("New Workflow"));
    newIcon_->setAccessibleName(QStringLiteral("New Workflow"));
    newIcon_->setCursor(Qt::PointingHandCursor);
    connect(newButton_, &QPushButton::clicked, this, [this] { actions_.create(); });
    connect(newIcon_, &QToolButton::clicked, this, [this] { actions_.create(); });
    header->addWidget(title_, 1);
    header->addWidget(newButton_);
    header->addWidget(newIcon_);
    column->addLayout(header);
    bodyHolder_ = new QVBoxLayout;
    bodyHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bodyHolder_, 1);
    layoutHeader();
    // The header keeps its widgets and is only restyled, while the body is replaced.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
        layoutHeader();
        rebuild();
    });
}

// At 99 pixels only the icon button is shown; from 100 on, the title and the button with text.
bool SavedWorkflowList::compactHeader() const { return width() < 100; }

void SavedWorkflowList::layoutHeader() {
    const AppTheme& t = currentTheme();
    // The selector names this widget, so the background does not spread to the cards and buttons
    // inside it.
    setStyleSheet(QStringLiteral("QWidget#savedWorkflowList { background: %1; }").arg(cssColor(t.scheme.surface)));
    TextStyle bold = t.text.titleSmall;
    bold.weight = 700;
    styleText(title_, bold, t.scheme.onSurface);
    newButton_->setIcon(makeIcon(icons::solid(0xF067), 11, t.scheme.primary));
    newButton_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                             "border-radius: 6px; padding: 4px 8px; %2 } QPushButton:hover { background: %3; }")
                                  .arg(cssColor(t.scheme.primary), fontCss(textFontFamily(), 12, 600),
                                       cssColor(withAlpha(t.scheme.primary, 0.08))));
    newIcon_->setIcon(makeIcon(icons::solid(0xF067), 14, t.scheme.primary));
    // Title and text button on one side and the icon on the other are never shown together.
    // resizeEvent() relies on this when it reads the current form from the icon alone.
    const bool compact = compactHeader();
    title_->setVisible(!compact);
    newButton_->setVisible(!compact);
    newIcon_->setVisible(compact);
}

void SavedWorkflowList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Restyles only when the width crosses the limit, not at each step of a resize. isVisibleTo()
    // reports the chosen state even while the window itself is not shown; isVisible() would be
    // false then.
    if (newIcon_->isVisibleTo(this) != compactHeader()) layoutHeader();
}

void SavedWorkflowList::setInputs(WorkflowListInputs inputs) {
    // Equal inputs keep the existing cards. built_ lets the first call through even when its
    // inputs equal the default ones; otherwise an empty list would never get its "No workflows
    // yet" text.
    if (built_ && inputs == inputs_) return;
    inputs_ = std::move(inputs);
    built_ = true;
    rebuild();
}

QList<SavedWorkflowCard*> SavedWorkflowList::cards() const {
    if (!body_) return {};
    // Searches only the current body, so cards of a replaced body that still await deletion are
    // not returned. A workflow in both sections has two cards here.
    return body_->findChildren<SavedWorkflowCard*>();
}

void SavedWorkflowList::rebuild() {
    // A theme change can arrive before the first setInputs(), when there is nothing to show yet.
    if (!built_) return;
    const AppTheme& t = currentTheme();
    if (body_) {
        // Deletion waits for the event loop, so the old body is hidden now; a hidden widget takes
        // no room in the layout beside the new one.
        body_->hide();
        body_->deleteLater();  // a press inside it may still be on the stack
    }
    const WorkflowListInputs& in = inputs_;
    if (in.workflows.empty()) {
        // Nothing is dimmed here; the value from an earlier list must not remain.
        allOpacity_ = 1;
        auto* empty = new QLabel(QStringLiteral("No workflows yet.\nRun a batch and save it."));
        empty->setObjectName(QStringLiteral("noWorkflows"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        styleText(empty, t.text.bodySmall, t.mutedText());
        body_ = empty;
        // An unreadable store also leaves the list empty. The notice then goes above the usual
        // text, and both move into a common holder that becomes the body.
        if (in.unreadableNote) {
            body_ = new QWidget;
            auto* column = new QVBoxLayout(body_);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            column->addWidget(warningNotice(*in.unreadableNote, QStringLiteral("workflowsUnreadable")));
            column->addWidget(empty, 1);
        }
        bodyHolder_->addWidget(body_);
        // A layout shows a widget added to a visible parent only in a later event turn; this shows
        // it at once.
        body_->show();
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so with the horizontal bar off the cards
    // narrow and their texts wrap or are cut, instead of running out of sight.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("workflowListContent"));
    content->setAutoFillBackground(false);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    if (in.unreadableNote) {
        v->addWidget(warningNotice(*in.unreadableNote, QStringLiteral("workflowsUnreadable")));
        v->addSpacing(6);
    }

    // Both sections build their cards here, so a workflow gets the same applied and cloud flags in
    // each; only matching differs. The cards receive the delayed actions_, not the caller's own.
    auto cardFor = [&](const SavedWorkflow& w, bool matching) {
        const WorkflowCardFlags flags{.applied = in.appliedId && *in.appliedId == w.id,
                                      .needsCloudFix = workflowNeedsCloudFix(w, in.profiles),
                                      .matching = matching};
        return new SavedWorkflowCard(w, in.batchFormat, flags, in.applyAllowed, actions_);
    };
    // With a csv batch and three workflows, one from csv, one from json and one that only
    // compresses, this gives "Matching (2)" and then "All (3)": five cards in total. Without a
    // batch format there is no such section and therefore no Apply or Fix button.
    if (in.batchFormat) {
        // The pointers refer into inputs_, which must not change until the cards below are built.
        std::vector<const SavedWorkflow*> matching;
        for (const SavedWorkflow& w : in.workflows)
            if (matchesBatchFormat(w, in.batchFormat)) matching.push_back(&w);
        // No heading is shown for an empty section.
        if (!matching.empty()) {
            v->addWidget(sectionHeader(QStringLiteral("Matching (") + QString::number(matching.size()) + QStringLiteral(")")));
            for (const SavedWorkflow* w : matching) v->addWidget(cardFor(*w, true));
            v->addSpacing(10);
        }
    }
    auto* all = new QWidget;
    all->setObjectName(QStringLiteral("allWorkflowsSection"));
    auto* allColumn = new QVBoxLayout(all);
    allColumn->setContentsMargins(0, 0, 0, 0);
    allColumn->setSpacing(6);
    allColumn->addWidget(sectionHeader(QStringLiteral("All (") + QString::number(in.workflows.size()) + QStringLiteral(")")));
    for (const SavedWorkflow& w : in.workflows) allColumn->addWidget(cardFor(w, false));
    // Dimmed while a batch format is set, so that the matching cards stand out, and full strength
    // otherwise.
    allOpacity_ = in.batchFormat ? 0.38 : 1.0;
    if (in.batchFormat) {
        // The effect changes only how the section is painted. Its cards stay enabled, and Edit and
        // Delete in their menus keep working.
        auto* effect = new QGraphicsOpacityEffect(all);
        effect->setOpacity(allOpacity_);
        all->setGraphicsEffect(effect);
    }
    v->addWidget(all);
    // Takes up the spare height, so a short list stays at the top instead of being spread out.
    v->addStretch(1);
    scroll->setWidget(content);
    body_ = scroll;
    bodyHolder_->addWidget(body_);
    body_->show();
}

}  // namespace fenwa
