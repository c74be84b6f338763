#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/FindingSpool.h"
#include "core/MapListing.h"
#include "core/PropertyContainer.h"

class BitReader;
class Box;
class SpoolText;

// Base of everything that is parsed, and of the analyzers at the root of the
// tree. An item owns its children, keeps the findings raised against it and
// records what it read as properties.
class Parsable : public PropertyContainer {
public:
    Parsable(BitReader* reader, const char* name, Parsable* parent);
    ~Parsable() override;
    Parsable(const Parsable&) = delete;
    Parsable& operator=(const Parsable&) = delete;

    // Reads the item; false means it cannot be read on.
    virtual bool Parse() = 0;
    // Checks that need the finished tree; by default the children's, in order,
    // stopping at the first that fails.
    virtual bool ParsePass2();
    // The one door through which findings enter the tree and the file's counters.
    virtual void AddError(const Error& error);
    // Counts one more finding of the kind of `kind` (made without its
    // detail) as AddError would, without making it, where none more of its
    // kind is listed whatever its detail: true when it is counted so, and
    // the finding is not to be made. A check that raises one for each of
    // millions of items (the entries of sample group descriptions, of
    // trick-play tables) makes no text that would be dropped.
    bool CountedUnlisted(const Error& kind);
    virtual bool HasErrors() const { return m_HasErrors; }
    virtual bool HasWarnings() const { return m_HasWarnings; }
    // Writes the item and its children as an element of the box map.
    virtual void XmlNode(FILE* file, int depth);
    virtual const char* XmlNodeName() const { return "parsable_base"; }
    virtual std::vector<Error>& Errors() { return m_Errors; }
    const std::vector<Error>& Errors() const { return m_Errors; }
    virtual Parsable* Parent() const { return m_Parent; }
    virtual std::vector<Parsable*>& Children() { return m_Children; }
    const std::vector<Parsable*>& Children() const { return m_Children; }
    virtual void FormatXmlPropertyListNode(const Property& list, FILE* file, int depth);
    virtual void PrintDepthSpacing(FILE* file, int depth);
    // Moves the findings of `other` and its whole subtree (pre-order) to this item.
    virtual void AbsorbErrors(Parsable* other);
    // How many of the `count` entries of a table the box map lists: all of
    // them up to MAX_LISTED_ENTRIES, far past any real file, whose listing
    // would take over a hundred times the bytes of the table. Past that, one
    // warning (at `firstLeftOut`, where the first entry not listed lies) the
    // first time, counted as FILE 70 is, since it says that a listing
    // stopped; every entry is still read and checked.
    uint64_t EntriesListed(uint64_t count, uint64_t firstLeftOut);
    static constexpr uint64_t MAX_LISTED_ENTRIES = uint64_t(1) << 24;
    // The bound in force: MAX_LISTED_ENTRIES, lower in a test.
    static uint64_t& ListedEntriesBound();
    // How many of the `count` entries of the table `name`, of `form`, the
    // box maps list, each counted at the text it writes: up to the bound on
    // one table (EntriesListed), and as many as the file's room for the
    // entries of tables takes (MapListing). `listed`, the number ListTable
    // lists, is set to it: the entries are made by ListTable to be counted.
    // The n-th lies at `offsetOf(n)`, for the warning where the listing
    // stops.
    void ListedEntries(const char* name, Property::TableForm form, uint64_t count, uint64_t& listed,
                       const std::function<uint64_t(uint64_t)>& offsetOf);
    // Of `count` entries that ListTable does not make, those the room left
    // in the maps takes, the i-th counted at `text(depth, i)` where the
    // item's element is `depth` levels deep: where it runs out, one warning
    // (at the first entry not listed) says that the listing stops there.
    using EntryText = std::function<uint64_t(int depth, uint64_t i)>;
    uint64_t EntriesWithRoom(uint64_t count, const EntryText& text, const std::function<uint64_t(uint64_t)>& offsetOf);
    // The text of `entry`, an entry of a table of `form`, in the element of
    // an item `depth` levels deep: as XmlNode writes it.
    static uint64_t TableEntryText(Property::TableForm form, const Property& entry, int depth);
    // How that warning names the item.
    virtual std::string MapLabel() const { return Name(); }
    // The item as a box, or null: for the walks over every item of a tree,
    // which a table of items (a sample group description's entries) makes
    // thousands long, where a failed dynamic_cast compares the names of the
    // item's classes. BoxOf (boxes/Box.h) takes a null item too.
    virtual const Box* AsBox() const { return nullptr; }
    virtual Box* AsBox() { return nullptr; }
    // Whether the box maps list the item: every item but the boxes past
    // where the maps' room for lines ran out (MapListing), and the entries
    // of a table past its listing.
    virtual bool InMaps() const { return true; }
    // What the item's own element takes in box_map.xml written at `depth`:
    // its start tag with its values, its lists and its end tag, but not its
    // children nor the entries of its tables, which are counted as they
    // are read.
    virtual uint64_t MapElementText(int depth) const;

    // Findings listed through AddError on the items alive now, of all
    // analyses: what the bound on findings in memory counts. Where an
    // analysis has a finding spool, no finding goes unlisted for that
    // bound: once it, or the spool's own number, are held, the item that
    // receives one more moves those it holds to the spool.
    static uint64_t FindingsHeld() { return s_FindingsHeld; }

    // Calls `visit` with each of the item's findings in order: those that
    // wait in the finding spool, then those it holds. The walks that list
    // or count findings read them here; Errors() gives those held.
    void VisitFindings(const std::function<void(const Error&)>& visit) const;
    uint64_t FindingCount() const;
    // Appends the item's findings as Error::WriteAll writes a list.
    void WriteFindings(std::string& out, Error::SpooledDetails* details = nullptr) const;

    BitReader* Reader() const { return m_BitReader; }

    // What the item holds in memory, an estimate: its object, its name,
    // properties and findings, and the list of its children (but not the
    // children). A class that reads more into memory of its own adds it.
    virtual uint64_t HeldBytes() const;
    // What the object of an item takes, an estimate: most take 200 to 450
    // bytes.
    static constexpr uint64_t ITEM_OBJECT_BYTES = 336;

    // What the item keeps only for the box map (its properties), for the
    // property spool: written to the end of `out`, dropped, and read back
    // after what the item holds at that time.
    virtual void WriteMapFields(std::string& out) const;
    virtual bool HasMapFields() const { return !m_Properties.empty(); }
    virtual void DropMapFields();
    virtual bool ReadMapFields(SpoolText& in);

    // What the item holds besides what a parse of its bytes makes again: its
    // findings with the marks they set, and whatever a subclass took from
    // the rest of the file. Kept in a spool while the item's tree is out of
    // memory, and read back into the tree a parse of the same bytes makes,
    // before anything that tree holds of its own.
    virtual void WriteRetainedState(std::string& out) const;
    virtual bool ReadRetainedState(SpoolText& in);

    // Calls `visit` with this item and then with each item below it, in
    // order (pre-order). An item that stands for others kept out of memory
    // visits those instead.
    virtual void VisitPreOrder(const std::function<void(Parsable&)>& visit);
    // Appends this item and each item below it that is in memory, in the
    // same order: the order of the maps and of the findings.
    void AppendSubtree(std::vector<Parsable*>& out);

protected:
    // Appends `child` to the children, which own it from then on; until it
    // is there, `child` does (an append that fails deletes it).
    template <class T>
    T* AdoptChild(std::unique_ptr<T> child)
    {
        m_Children.push_back(child.get());
        return child.release();
    }

    BitReader* m_BitReader;
    std::vector<Error> m_Errors;
    Parsable* m_Parent;
    std::vector<Parsable*> m_Children;
    bool m_HasErrors = false;
    bool m_HasWarnings = false;

    // A list element of the box map named `name`, whose items `items` gives
    // to the sink it is called with: values as items, lists as elements of
    // their own.
    void WriteListElement(const std::string& name, FILE* file, int depth,
                          const std::function<void(const EntrySink&)>& items);

private:
    // EntriesListed has told that a table of this item is not listed whole.
    bool m_MapCut = false;
    // The room in the maps for `count` entries, which `admit` asks of the
    // file's listing for an item of that depth read from that path;
    // `offsetOf(n)` is where the n-th entry lies, for the info where the
    // listing stops.
    using AdmitFunction = std::function<uint64_t(MapListing&, int depth, const std::string& path, bool& stopped)>;
    uint64_t AdmitEntries(uint64_t count, const AdmitFunction& admit,
                          const std::function<uint64_t(uint64_t)>& offsetOf);
    // Of m_Errors, those AddError listed (findings read back from a spool
    // are there for a while only and not counted).
    uint64_t m_FindingsHeld = 0;
    static uint64_t s_FindingsHeld;
    // The item's findings that wait in a finding spool, before those held.
    struct SpooledFindings {
        std::shared_ptr<FindingSpool> m_Spool;
        std::vector<FindingSpool::Range> m_Ranges;
        uint64_t m_Count = 0;
    };
    std::unique_ptr<SpooledFindings> m_Spooled;
    // Moves the findings held to `spool` (or the one that took the item's
    // earlier ones), after those already there.
    void SpoolFindings(const std::shared_ptr<FindingSpool>& spool);
};
