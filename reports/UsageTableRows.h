// The two computed tables as rows of text cells, rendered from the analyzer's
// steps and periods while they are written.
#pragma once

#include "LogAnalyzer.h"
#include "Table.h"

namespace zkv {

class UsageOverTimeRows final : public TableSource {
public:
    explicit UsageOverTimeRows(const LogAnalyzer& analyzer) : analyzer_(analyzer) {}
    void forEachRow(RowSink& sink) const override;

private:
    const LogAnalyzer& analyzer_;
};

class UsageDurationRows final : public TableSource {
public:
    explicit UsageDurationRows(const LogAnalyzer& analyzer) : analyzer_(analyzer) {}
    void forEachRow(RowSink& sink) const override;

private:
    const LogAnalyzer& analyzer_;
};

} // namespace zkv
