#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"

class SpoolFile;

// Where the findings of the items that stay in memory until the report (the
// analysis itself, the movie box's tree) wait for it once many are held:
// the streams of a long film read with -x raise a finding per access unit,
// hundreds of thousands of them, and the report lists them all. An item
// moves the findings it holds here and keeps where they lie; the walks over
// the findings read them back in order. The file is made in the data
// directory with the first findings it takes, unnamed as the other spools
// are; one that cannot be made, written or read back ends the run.
class FindingSpool {
public:
    // Findings held in memory, at most, where a spool can take them: a few
    // megabytes. The item that receives one more moves those it holds here.
    static constexpr uint64_t HELD = 16384;

    explicit FindingSpool(const std::string& directory);
    ~FindingSpool();
    FindingSpool(const FindingSpool&) = delete;
    FindingSpool& operator=(const FindingSpool&) = delete;

    // Where findings put together lie in the file.
    struct Range {
        uint64_t m_Begin = 0;
        uint64_t m_End = 0;
    };
    // Appends the findings; where they lie.
    Range Put(const std::vector<Error>& findings);
    // Calls `visit` with each finding of `range`, in the order put.
    void Visit(const Range& range, const std::function<void(const Error&)>& visit);
    // What the spool keeps in memory of the records last put, at most: the
    // ranges put since read back from there.
    static constexpr size_t RECENT_BYTES = size_t(1) << 20;
    // Ranges read back from the file rather than from those records.
    uint64_t ReadsFromFile() const { return m_ReadsFromFile; }

    // The spool that the items in memory move their findings to: none
    // outside an analysis that has made one.
    static const std::shared_ptr<FindingSpool>& Current();
    // Makes a spool the current one for as long as it lives.
    class Use {
    public:
        explicit Use(std::shared_ptr<FindingSpool> spool);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        std::shared_ptr<FindingSpool> m_Previous;
    };

private:
    std::string m_Directory;
    std::unique_ptr<SpoolFile> m_File;
    // The records last put, as written, and where each lies in the file
    // and in m_Recent. Once the findings held in memory reach their bound,
    // each finding an item receives comes here on its own, and goes back
    // with its tree when that leaves memory a moment later: read from the
    // file, each would cost a flush and a read of the file of its own.
    struct RecentRecord {
        uint64_t m_Begin;
        size_t m_Text;
        size_t m_Size;
    };
    std::string m_Recent;
    std::vector<RecentRecord> m_RecentRecords;
    uint64_t m_ReadsFromFile = 0;
    // Keeps `record`, which starts at `begin` in the file.
    void KeepRecent(const std::string& record, uint64_t begin);
    // Calls `visit` with the findings of `range` from the records kept;
    // false when they do not hold it.
    bool VisitRecent(const Range& range, const std::function<void(const Error&)>& visit) const;
};
