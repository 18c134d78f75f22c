// An action: a command with a hint that controls link to. A linked control
// shows the action's hint and runs the action when clicked, so one handler
// and one hint serve a button and any other control bound to the command.
#pragma once

#include <QObject>
#include <QString>

#include "NotifyEvent.h"

class TAction : public QObject {
    Q_OBJECT

public:
    explicit TAction(QObject *parent = nullptr);

    const QString &Hint() const { return hint_; }
    void SetHint(const QString &hint);

    // Runs OnExecute (sender = the action); false when it is unassigned.
    bool Execute();

    TNotifyEvent OnExecute;
    int Tag = 0;

signals:
    // The hint changed: linked controls take the new one.
    void Changed();

private:
    QString hint_;
};
