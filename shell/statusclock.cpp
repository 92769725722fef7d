// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/statusclock.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QResizeEvent>

namespace {
// Fire a little after the change, never just before it.
constexpr int lateBy = 20;

QLabel *makePanel(int width, QWidget *parent)
{
    auto *panel = new QLabel(parent);
    panel->setFixedWidth(width);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setIndent(2);
    return panel;
}
} // namespace

StatusClock::StatusClock(int panelWidth, QWidget *parent)
    : QStatusBar(parent)
    , m_date(makePanel(panelWidth, this))
    , m_time(makePanel(panelWidth, this))
    , m_timer(this)
{
    setSizeGripEnabled(false);
    // The bar keeps the toolkit's own colours whatever its parent paints.
    QPalette own = QApplication::palette(this);
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            own.setColor(g, r, own.color(g, r)); // marks every colour as the bar's own
        }
    }
    setPalette(own);
    setAutoFillBackground(true);
    m_date->setObjectName(QStringLiteral("StatusBar1_date"));
    m_time->setObjectName(QStringLiteral("StatusBar1_time"));
    m_date->setAccessibleDescription(tr("date"));
    m_time->setAccessibleDescription(tr("time"));
    addWidget(m_date);
    addWidget(m_time);
    m_timer.setObjectName(QStringLiteral("StatusBar1_clock"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { showDateTime(QDateTime::currentDateTime()); });
    showDateTime(QDateTime::currentDateTime());
}

void StatusClock::showDateTime(const QDateTime &now)
{
    const QLocale locale;
    m_date->setText(locale.toString(now.date(), QLocale::ShortFormat));
    m_time->setText(locale.toString(now.time(), QLocale::ShortFormat));
    m_timer.start(msecsToNextChange(now, timeFormatShowsSeconds()) + lateBy);
}

bool StatusClock::event(QEvent *event)
{
    // A label of a fixed width and height asks for no new layout when its text
    // changes, where one that may grow makes the bar lay out and place both
    // panels again, each new time: the panels keep the height that the bar's
    // layout gave them (a layout runs before its widget's event), until the bar
    // itself changes height.
    if (event->type() == QEvent::Resize
        && static_cast<QResizeEvent *>(event)->size().height()
            != static_cast<QResizeEvent *>(event)->oldSize().height()) {
        for (QLabel *panel : { m_date, m_time }) {
            panel->setMinimumHeight(0);
            panel->setMaximumHeight(QWIDGETSIZE_MAX);
        }
    }
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        for (QLabel *panel : { m_date, m_time }) {
            if (panel->minimumHeight() != panel->maximumHeight())
                panel->setFixedHeight(panel->height());
        }
    }
    // A status bar repaints whole on each new layout (the first, a new width);
    // unless a panel moved (the layout has already run), only what changed
    // repaints, as it asks.
    if (event->type() == QEvent::LayoutRequest) {
        const bool moved = m_date->geometry() != m_dateGeometry || m_time->geometry() != m_timeGeometry;
        m_dateGeometry = m_date->geometry();
        m_timeGeometry = m_time->geometry();
        if (!moved)
            return QWidget::event(event);
    }
    return QStatusBar::event(event);
}

int StatusClock::msecsToNextChange(const QDateTime &now, bool showsSeconds)
{
    const QTime time = now.time();
    const int intoSecond = time.msec();
    if (showsSeconds)
        return 1000 - intoSecond;
    return (60 - time.second()) * 1000 - intoSecond;
}

bool StatusClock::timeFormatShowsSeconds()
{
    return QLocale().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('s'));
}
