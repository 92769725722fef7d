// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/mailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

const QEvent::Type ReportType = static_cast<QEvent::Type>(QEvent::registerEventType());

// A report on its way to the device's thread.
class ReportEvent : public QEvent
{
public:
    explicit ReportEvent(std::function<void()> report)
        : QEvent(ReportType)
        , m_report(std::move(report))
    {
    }
    std::function<void()> take() { return std::move(m_report); }

private:
    std::function<void()> m_report;
};

// Takes the reports on the device's thread. The event is made and posted, and
// later opened, under the mailbox's lock: that is what orders the two threads'
// access to it (Qt's own queue does too, but not in a way that the thread
// sanitizer can see).
class ReportReceiver : public QObject
{
public:
    ReportReceiver(QObject *parent, std::mutex *handOver)
        : QObject(parent)
        , m_handOver(handOver)
    {
    }
    bool event(QEvent *event) override
    {
        std::function<void()> report;
        {
            std::lock_guard lock(*m_handOver);
            if (event->type() != ReportType)
                return QObject::event(event);
            report = static_cast<ReportEvent *>(event)->take();
        }
        report();
        return true;
    }

private:
    std::mutex *m_handOver;
};

} // namespace

Mailbox::Mailbox(QObject *device, Listener *listener)
    : m_receiver(new ReportReceiver(device, &m_lock))
    , m_listener(listener)
{
}

void Mailbox::detach()
{
    std::lock_guard lock(m_lock);
    m_receiver = nullptr;
    m_listener = nullptr;
}

void Mailbox::post(std::function<void(Listener &)> report)
{
    std::lock_guard lock(m_lock);
    if (!m_receiver)
        return;
    // An event posted to a receiver that is destroyed before it runs is dropped with it.
    QCoreApplication::postEvent(m_receiver,
        new ReportEvent([listener = m_listener, report = std::move(report)] { report(*listener); }));
}
