/*
 * Keeps the hint, signals linked controls only on a real change, and runs the execute handler when
 * one is set.
 */
#include "Action.h"

TAction::TAction(QObject *parent) : QObject(parent) {}

void TAction::SetHint(const QString &hint)
{
    if (hint == hint_)
        return;
    hint_ = hint;
    emit Changed();
}

bool TAction::Execute()
{
    if (!OnExecute)
        return false;
    OnExecute(this);
    return true;
}
