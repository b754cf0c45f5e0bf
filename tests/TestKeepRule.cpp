// SPDX-License-Identifier: MIT
// The keep rules: which copy of a group each rule keeps, ties going to the
// copy found first, and the rules' stable names.
#include "results/KeepRule.h"

#include <QTest>
#include <string>
#include <vector>

using namespace mff;

namespace {

// Checks which copies of a duplicate group keptCopies keeps for each KeepRule. keptOf turns the
// Copy rows into KeepCandidates and gets back one flag per copy, in the order found. keepsOneCopy
// expects exactly one flag set. protectedCopiesAreKept expects exactly the protected copies set,
// under every rule in kKeepRules. names checks that each rule's name maps back to the same rule.
struct Copy
{
    std::string path;
    // Nanoseconds; -1 for a copy whose stamp is unknown.
    std::int64_t modifiedNs;
    bool isProtected = false;
};
using Group = std::vector<Copy>;

std::vector<bool> keptOf(KeepRule rule, const Group& group)
{
    std::vector<KeepCandidate> candidates;
    for (const Copy& copy : group) {
        // A stamp left at its default stands for an unknown one; only copies with a known time get
        // a size and a modification time.
        FileStamp stamp;
        if (copy.modifiedNs >= 0) {
            stamp.size = 4;
            stamp.modifiedNs = copy.modifiedNs;
        }
        candidates.push_back({copy.path, stamp, copy.isProtected});
    }
    // The result has one flag per candidate, in candidate order, and true marks a kept copy.
    return keptCopies(rule, candidates);
}

} // namespace

// These declarations let the QTest data columns hold Group and KeepRule values.
Q_DECLARE_METATYPE(Group)
Q_DECLARE_METATYPE(KeepRule)

class TestKeepRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsOneCopy_data();
    void keepsOneCopy();
    void protectedCopiesAreKept_data();
    void protectedCopiesAreKept();
    void names();
};

void TestKeepRule::keepsOneCopy_data()
{
    QTest::addColumn<Group>("group");
    QTest::addColumn<KeepRule>("rule");
    QTest::addColumn<int>("kept");

    // Found in this order; times, lengths and depths all differ.
    const Group mixed = {{"/m/b/file.txt", 300}, {"/m/a/b/c/f.txt", 100}, {"/m/long-named-file.txt", 200}};
    QTest::newRow("first") << mixed << KeepRule::First << 0;
    QTest::newRow("oldest") << mixed << KeepRule::Oldest << 1;
    QTest::newRow("newest") << mixed << KeepRule::Newest << 0;
    // The path lengths are 13, 14 and 22, so the shortest is copy 0 and the longest is copy 2.
    QTest::newRow("shortest path") << mixed << KeepRule::ShortestPath << 0;
    QTest::newRow("longest path") << mixed << KeepRule::LongestPath << 2;
    // The paths have 3, 5 and 2 components, so the least deep is copy 2 and the deepest is copy 1.
    QTest::newRow("least deep") << mixed << KeepRule::LeastDeep << 2;
    QTest::newRow("deepest") << mixed << KeepRule::Deepest << 1;

    // Ties: the copy found first among the best.
    const Group sameTimes = {{"/t/c", 500}, {"/t/a", 100}, {"/t/b", 100}, {"/t/d", 500}};
    // Copies 1 and 2 share the oldest time, 100, and the first of them wins; for newest, copies 0
    // and 3 share 500.
    QTest::newRow("oldest, equal times") << sameTimes << KeepRule::Oldest << 1;
    QTest::newRow("newest, equal times") << sameTimes << KeepRule::Newest << 0;
    const Group sameLengths = {{"/l/long", 1}, {"/l/ab", 2}, {"/l/cd", 3}, {"/l/efgh", 4}};
    // The lengths are 7, 5, 5 and 7, so ties go to copy 1 for the shortest and to copy 0 for the
    // longest.
    QTest::newRow("shortest, equal lengths") << sameLengths << KeepRule::ShortestPath << 1;
    QTest::newRow("longest, equal lengths") << sameLengths << KeepRule::LongestPath << 0;
    const Group sameDepths = {{"/d/x/y/1", 1}, {"/d/2", 2}, {"/e/3", 3}, {"/e/z/w/4", 4}};
    // The depths are 4, 2, 2 and 4, so ties go to copy 1 for the least deep and to copy 0 for the
    // deepest.
    QTest::newRow("least deep, equal depths") << sameDepths << KeepRule::LeastDeep << 1;
    QTest::newRow("deepest, equal depths") << sameDepths << KeepRule::Deepest << 0;
    const Group allEqual = {{"/s/a", 7}, {"/s/b", 7}};
    // This adds one row per rule, each named after the rule, and each expects copy 0.
    for (const KeepRule rule : kKeepRules)
        QTest::addRow("everything equal, %s", keepRuleName(rule)) << allEqual << rule << 0;

    // A copy whose stamp is unknown is no candidate for a time rule, unless
    // no copy's is known.
    const Group unknownTime = {{"/u/a", -1}, {"/u/b", 900}, {"/u/c", 800}};
    // Copy a is skipped, which leaves 900 and 800: the oldest is c (2) and the newest is b (1).
    QTest::newRow("oldest, an unknown time") << unknownTime << KeepRule::Oldest << 2;
    QTest::newRow("newest, an unknown time") << unknownTime << KeepRule::Newest << 1;
    // With no time known at all, the first copy is kept.
    QTest::newRow("oldest, no time known") << Group{{"/u/a", -1}, {"/u/b", -1}} << KeepRule::Oldest << 0;
    // The extremes of a time compare without overflow.
    const Group extremes = {{"/x/a", 0}, {"/x/b", INT64_MAX}};
    QTest::newRow("newest, the latest time") << extremes << KeepRule::Newest << 1;
    QTest::newRow("oldest, time zero") << extremes << KeepRule::Oldest << 0;
    QTest::newRow("one copy") << Group{{"/one", 1}} << KeepRule::Deepest << 0;
}

void TestKeepRule::keepsOneCopy()
{
    QFETCH(Group, group);
    QFETCH(KeepRule, rule);
    QFETCH(int, kept);
    std::vector<bool> expected(group.size(), false);
    // Exactly one flag is set, at the expected index.
    expected[static_cast<std::size_t>(kept)] = true;
    QCOMPARE(keptOf(rule, group), expected);
}

void TestKeepRule::protectedCopiesAreKept_data()
{
    QTest::addColumn<Group>("group");
    QTest::addColumn<std::vector<bool>>("kept");

    // Whatever the rule would pick, the protected copies stay and only they.
    const Group oneProtected = {{"/m/b/file.txt", 300}, {"/p/a/b/c/f.txt", 100, true}, {"/m/long-name.txt", 200}};
    QTest::newRow("one protected") << oneProtected << std::vector<bool>{false, true, false};
    const Group twoProtected = {{"/p/x", 1, true}, {"/m/y", 2}, {"/p/z", 3, true}};
    QTest::newRow("two protected") << twoProtected << std::vector<bool>{true, false, true};
    const Group allProtected = {{"/p/x", 1, true}, {"/p/y", 2, true}};
    QTest::newRow("all protected") << allProtected << std::vector<bool>{true, true};
}

void TestKeepRule::protectedCopiesAreKept()
{
    QFETCH(Group, group);
    QFETCH(std::vector<bool>, kept);
    // The same kept flags must come out under every rule.
    for (const KeepRule rule : kKeepRules)
        QCOMPARE(keptOf(rule, group), kept);
}

void TestKeepRule::names()
{
    // These names follow the order of kKeepRules.
    const std::vector<std::string> expected = {"first",        "oldest",     "newest", "shortest-path",
                                               "longest-path", "least-deep", "deepest"};
    std::vector<std::string> names;
    for (const KeepRule rule : kKeepRules) {
        names.push_back(keepRuleName(rule));
        QCOMPARE(keepRuleFromName(keepRuleName(rule)), std::optional<KeepRule>(rule));
    }
    QCOMPARE(names, expected);
    // Names must match exactly: an empty name, a different letter case, a trailing space or an
    // underscore all give no rule.
    for (const char* bad : {"", "First", "oldest ", "shortest_path"})
        QVERIFY2(!keepRuleFromName(bad), bad);
    // An empty group gives an empty result.
    QVERIFY(keptOf(KeepRule::Oldest, {}).empty());
}

QTEST_GUILESS_MAIN(TestKeepRule)
#include "TestKeepRule.moc"
