// The three statistics reports as rows of text cells, rendered from the
// numbers of UsageStatistics while they are written. Quotients are rounded to
// the nearest, ties up, and written with a "." in every locale.
#pragma once

#include "NameList.h"
#include "Table.h"
#include "UsageStatistics.h"

#include <cstdint>
#include <string>

namespace zkv {

// `numerator` / `denominator` (> 0) with `decimals` digits after the point.
void appendQuotient(std::uint64_t numerator, std::uint64_t denominator, unsigned decimals,
                    std::string& out);

class UsageStatisticsRows final : public TableSource {
public:
    UsageStatisticsRows(const UsageStatistics& statistics, const NameList& products)
        : statistics_(statistics), products_(products) {}
    void forEachRow(RowSink& sink) const override;

private:
    const UsageStatistics& statistics_;
    const NameList& products_;
};

class ConcurrencyRows final : public TableSource {
public:
    ConcurrencyRows(const UsageStatistics& statistics, const NameList& products)
        : statistics_(statistics), products_(products) {}
    void forEachRow(RowSink& sink) const override;

private:
    const UsageStatistics& statistics_;
    const NameList& products_;
};

class DenialRows final : public TableSource {
public:
    explicit DenialRows(const UsageStatistics& statistics) : statistics_(statistics) {}
    void forEachRow(RowSink& sink) const override;

private:
    const UsageStatistics& statistics_;
};

} // namespace zkv
