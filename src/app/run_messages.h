// What a run shows: the states of the status line and the texts of its
// on-screen lines and error boxes.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

#include "app/start_checks.h"

namespace velmora::app {

struct StatusState {
    QString text;
    QColor colour;
};

StatusState status_idle();
StatusState status_copying();
StatusState status_deleting();
StatusState status_finished();
StatusState status_finished_with_skips();
StatusState status_failed();

QString run_started_line();
QString finished_line(std::uint64_t copied_files, std::uint64_t deleted_files);
QString finished_with_skips_line(std::size_t skip_count);
QString failure_line(const QString& reason);
QString failure_box_text(const QString& reason);
// The reason given for a failure that carries no description.
QString unknown_failure_reason();

// The error box's text for a start refused by the checks.
QString refusal_text(StartRefusal refusal, const QString& source, const QString& target);

// Shown when the platform cannot start the worker thread.
QString worker_not_started_text();

}  // namespace velmora::app
