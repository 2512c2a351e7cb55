// The two computed tables as rows of text cells, rendered from the usage
// steps and the checkout periods while they are written.
#pragma once

#include "EventLog.h"
#include "Table.h"
#include "UsageTables.h"

namespace zkv {

class UsageOverTimeRows final : public TableSource {
public:
    UsageOverTimeRows(const EventLog& events, const UsageOverTimeTable& usage)
        : events_(events), usage_(usage) {}
    void forEachRow(RowSink& sink) const override;

private:
    const EventLog& events_;
    const UsageOverTimeTable& usage_;
};

class UsageDurationRows final : public TableSource {
public:
    UsageDurationRows(const EventLog& events, const UsageDurationTable& durations)
        : events_(events), durations_(durations) {}
    void forEachRow(RowSink& sink) const override;

private:
    const EventLog& events_;
    const UsageDurationTable& durations_;
};

} // namespace zkv
