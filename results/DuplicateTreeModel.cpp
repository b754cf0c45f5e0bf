// SPDX-License-Identifier: MIT
#include "results/DuplicateTreeModel.h"

#include "results/TextBytes.h"

#include <algorithm>

namespace mff {

namespace {

// internalId of the root node and of group nodes; file nodes carry a pointer
// to their group instead.
constexpr quintptr kRootId = ~quintptr(0);
// Neither value is a multiple of Group's alignment, so no file node's group pointer can equal
// either id.
constexpr quintptr kGroupId = ~quintptr(0) - 1;

} // namespace

DuplicateTreeModel::DuplicateTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
DuplicateTreeModel::~DuplicateTreeModel() = default;

void DuplicateTreeModel::createRoot()
{
    // Safe to call repeatedly: addGroup calls it for every new group, and inserting the single
    // top-level row a second time would put the views' row count out of step.
    if (m_hasRoot)
        return;
    beginInsertRows({}, 0, 0);
    m_hasRoot = true;
    endInsertRows();
}

void DuplicateTreeModel::clear()
{
    // A full reset is needed because every index the views hold, including the group pointers in
    // file nodes, becomes invalid once the groups are freed.
    beginResetModel();
    m_hasRoot = false;
    m_bySignature.clear();
    m_groups.clear();
    endResetModel();
}

int DuplicateTreeModel::findGroup(const std::string& signature) const
{
    const auto it = m_bySignature.find(signature);
    // The map holds a pointer to each group, and the group's own row field gives its current
    // position, which renumberFrom keeps up to date after removals.
    return it == m_bySignature.end() ? -1 : it->second->row;
}

int DuplicateTreeModel::addGroup(const std::string& signature, const std::string& firstPath,
                                 const std::string& currentPath, const FileStamp& firstStamp,
                                 const FileStamp& currentStamp, bool firstProtected, bool currentProtected)
{
    createRoot();
    // The new group goes at the end, so its row is the old count.
    const int row = groupCount();
    auto group = std::make_unique<Group>();
    group->signature = signature;
    group->files = {firstPath, currentPath};
    group->stamps = {firstStamp, currentStamp};
    group->protectedFiles = {firstProtected, currentProtected};
    group->row = row;
    beginInsertRows(rootIndex(), row, row);
    // emplace leaves an existing entry in place, so if a signature were added twice, findGroup
    // would keep naming the first group.
    m_bySignature.emplace(signature, group.get());
    m_groups.push_back(std::move(group));
    endInsertRows();
    return row;
}

void DuplicateTreeModel::addFile(int groupRow, const std::string& path, const FileStamp& stamp, bool isProtected)
{
    // groupRow is used without a range check; callers pass a row that findGroup or addGroup
    // returned.
    Group& g = *m_groups[static_cast<std::size_t>(groupRow)];
    const int row = static_cast<int>(g.files.size());
    beginInsertRows(groupIndex(groupRow), row, row);
    g.files.push_back(path);
    g.stamps.push_back(stamp);
    g.protectedFiles.push_back(isProtected);
    endInsertRows();
}

bool DuplicateTreeModel::Group::hasProtectedCopy() const
{
    // protectedFiles holds chars used as booleans, with 1 meaning protected.
    return std::find(protectedFiles.begin(), protectedFiles.end(), char(1)) != protectedFiles.end();
}

std::int64_t DuplicateTreeModel::Group::fileSize() const
{
    // The size comes from the first copy whose stamp is known. The result is -1 when no copy has a
    // known stamp, as with paths recorded without stamps.
    for (const FileStamp& stamp : stamps)
        if (stamp.known())
            return stamp.size;
    return -1;
}

void DuplicateTreeModel::setProtection(const std::function<bool(const std::string&)>& isProtected)
{
    for (const std::unique_ptr<Group>& g : m_groups) {
        // The flags are resized first so they line up with the files; any new entries start at 0.
        g->protectedFiles.resize(g->files.size());
        for (std::size_t f = 0; f < g->files.size(); ++f) {
            const char now = isProtected(g->files[f]) ? 1 : 0;
            // Only files whose state actually changes emit dataChanged, so applying the same
            // folders again sends nothing.
            if (g->protectedFiles[f] == now)
                continue;
            g->protectedFiles[f] = now;
            const QModelIndex node = fileIndex(g->row, static_cast<int>(f));
            Q_EMIT dataChanged(node, node, {Qt::DecorationRole, Qt::ToolTipRole, ProtectedRole});
        }
    }
}

void DuplicateTreeModel::removeFile(int groupRow, int fileRow)
{
    Group& g = *m_groups[static_cast<std::size_t>(groupRow)];
    beginRemoveRows(groupIndex(groupRow), fileRow, fileRow);
    g.files.erase(g.files.begin() + fileRow);
    g.stamps.erase(g.stamps.begin() + fileRow);
    // The check lets a group whose flag vector is shorter than its file list lose a file without
    // erasing past the end.
    if (static_cast<std::size_t>(fileRow) < g.protectedFiles.size())
        g.protectedFiles.erase(g.protectedFiles.begin() + fileRow);
    endRemoveRows();
}

void DuplicateTreeModel::removeGroup(int groupRow)
{
    beginRemoveRows(rootIndex(), groupRow, groupRow);
    Group* g = m_groups[static_cast<std::size_t>(groupRow)].get();
    // The signature entry is erased only when it points at this very group, so an entry that names
    // another group with the same signature survives.
    const auto it = m_bySignature.find(g->signature);
    if (it != m_bySignature.end() && it->second == g)
        m_bySignature.erase(it);
    m_groups.erase(m_groups.begin() + groupRow);
    // Groups after the removed one move up a row. Their row fields are renumbered before
    // endRemoveRows, so parent() of their files answers with the new rows.
    renumberFrom(groupRow);
    endRemoveRows();
}

void DuplicateTreeModel::removeNodes(const Removals& removals)
{
    if (removals.empty())
        return;
    // A handful of removals go through the ordinary signals, last first.
    constexpr std::size_t kMaxSeparateRemovals = 16;
    if (removals.files.size() + removals.groups.size() <= kMaxSeparateRemovals) {
        for (auto it = removals.groups.rbegin(); it != removals.groups.rend(); ++it)
            removeGroup(*it);
        for (auto it = removals.files.rbegin(); it != removals.files.rend(); ++it) {
            // Files in a removed group went with it. For the others, the number of removed groups
            // with a lower row is the shift. Example: with groups {2,5} removed, a file of group 7
            // is removed from group row 7 - 2 = 5. This requires removals.groups sorted ascending.
            const auto gone = std::lower_bound(removals.groups.begin(), removals.groups.end(), it->first);
            if (gone != removals.groups.end() && *gone == it->first)
                continue;
            const int shift = static_cast<int>(gone - removals.groups.begin());
            removeFile(it->first - shift, it->second);
        }
        return;
    }

    // Past the threshold, all removals are applied as one layout change, with persistent indexes
    // remapped in a single pass instead of one signal per row.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    // Old group row -> new row, or -1 when the group goes.
    std::vector<int> newGroupRow(m_groups.size(), 0);
    for (int g : removals.groups)
        newGroupRow[static_cast<std::size_t>(g)] = -1;
    int next = 0;
    // Example: five groups with 1 and 3 removed map to 0, -1, 1, -1, 2.
    for (int& row : newGroupRow)
        row = row < 0 ? -1 : next++;
    // Per group that loses files: old file row -> new row, or -1.
    std::unordered_map<const Group*, std::vector<int>> newFileRow;
    // removals.files must be ordered by group row, because the inner loop consumes one run of
    // equal group rows for each map.
    for (std::size_t i = 0; i < removals.files.size();) {
        const int g = removals.files[i].first;
        Group* group = m_groups[static_cast<std::size_t>(g)].get();
        std::vector<int> map(group->files.size(), 0);
        for (; i < removals.files.size() && removals.files[i].first == g; ++i)
            map[static_cast<std::size_t>(removals.files[i].second)] = -1;
        int kept = 0;
        for (int& row : map)
            row = row < 0 ? -1 : kept++;
        newFileRow.emplace(group, std::move(map));
    }

    // Every persistent index is remapped before any vector changes, because file indexes are
    // looked up through their group's old row.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        if (index.internalId() == kRootId) {
            to << index;
        } else if (index.internalId() == kGroupId) {
            const int row = newGroupRow[static_cast<std::size_t>(index.row())];
            to << (row < 0 ? QModelIndex() : createIndex(row, 0, kGroupId));
        } else {
            const auto* group = static_cast<const Group*>(index.internalPointer());
            // A file of a removed group goes too. Otherwise its row maps through its group's
            // table, and files of groups with no removals keep their row.
            int row = newGroupRow[static_cast<std::size_t>(group->row)] < 0 ? -1 : index.row();
            if (const auto it = newFileRow.find(group); row >= 0 && it != newFileRow.end())
                row = it->second[static_cast<std::size_t>(row)];
            // The new file index still points at the same Group object, whose row field is
            // renumbered below; parent() reads it from there.
            to << (row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<Group*>(group)));
        }
    }

    for (auto& [group, map] : newFileRow) {
        auto& files = const_cast<Group*>(group)->files;
        auto& stamps = const_cast<Group*>(group)->stamps;
        auto& protectedFiles = const_cast<Group*>(group)->protectedFiles;
        // The flags are padded to the file count so the compaction below can index them for every
        // file.
        protectedFiles.resize(files.size(), false);
        std::size_t kept = 0;
        // This is an in-place compaction that keeps order: kept entries slide down in turn,
        // matching the row numbers the map assigned.
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (map[i] < 0)
                continue;
            if (kept != i) {
                files[kept] = std::move(files[i]);
                stamps[kept] = stamps[i];
                protectedFiles[kept] = protectedFiles[i];
            }
            ++kept;
        }
        files.resize(kept);
        stamps.resize(kept);
        protectedFiles.resize(kept);
    }
    // Removed groups live until the views have dropped their indexes.
    std::vector<std::unique_ptr<Group>> removed;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        if (newGroupRow[i] < 0) {
            const auto it = m_bySignature.find(m_groups[i]->signature);
            if (it != m_bySignature.end() && it->second == m_groups[i].get())
                m_bySignature.erase(it);
            removed.push_back(std::move(m_groups[i]));
            continue;
        }
        if (kept != i)
            m_groups[kept] = std::move(m_groups[i]);
        ++kept;
    }
    m_groups.resize(kept);
    // Every row is renumbered because any removal shifts the groups after it.
    renumberFrom(0);

    // Persistent indexes are swapped only now that the groups sit at their new rows, and
    // layoutChanged follows so the views re-read them.
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

void DuplicateTreeModel::renumberFrom(int groupRow)
{
    for (std::size_t i = static_cast<std::size_t>(groupRow); i < m_groups.size(); ++i)
        m_groups[i]->row = static_cast<int>(i);
}

QModelIndex DuplicateTreeModel::rootIndex() const
{
    // The root is row 0 of the invisible top level and exists only after createRoot.
    return m_hasRoot ? createIndex(0, 0, kRootId) : QModelIndex();
}

QModelIndex DuplicateTreeModel::groupIndex(int groupRow) const
{
    return createIndex(groupRow, 0, kGroupId);
}

QModelIndex DuplicateTreeModel::fileIndex(int groupRow, int fileRow) const
{
    // A file index carries its group's pointer, so it stays tied to that group even when other
    // groups change rows.
    return createIndex(fileRow, 0, m_groups[static_cast<std::size_t>(groupRow)].get());
}

const DuplicateTreeModel::Group* DuplicateTreeModel::groupOf(const QModelIndex& index) const
{
    // Only group indexes resolve; root and file indexes give null.
    if (index.internalId() == kGroupId)
        return m_groups[static_cast<std::size_t>(index.row())].get();
    return nullptr;
}

QModelIndex DuplicateTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return (m_hasRoot && row == 0) ? rootIndex() : QModelIndex();
    if (parent.internalId() == kRootId)
        return row < groupCount() ? groupIndex(row) : QModelIndex();
    if (parent.internalId() == kGroupId) {
        const Group* g = groupOf(parent);
        // The children of a group are its files, and their internal pointer is the Group itself,
        // which parent() follows back.
        return (g && row < static_cast<int>(g->files.size())) ? createIndex(row, 0, const_cast<Group*>(g))
                                                              : QModelIndex();
    }
    return {};
}

QModelIndex DuplicateTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kRootId)
        return {};
    if (child.internalId() == kGroupId)
        return rootIndex();
    const auto* g = static_cast<const Group*>(child.internalPointer());
    // The group's row field, kept current by renumberFrom, gives the parent without a search.
    return groupIndex(g->row);
}

int DuplicateTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, in line with a columnCount of 1.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_hasRoot ? 1 : 0;
    if (parent.internalId() == kRootId)
        return groupCount();
    if (parent.internalId() == kGroupId)
        return static_cast<int>(groupOf(parent)->files.size());
    return 0;
}

int DuplicateTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant DuplicateTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const std::string* text = nullptr;
    int icon = RootIcon;
    bool isProtected = false;
    // It is static so that text can point at it for the root, as it points at the stored group and
    // file strings.
    static const std::string rootText = kRootText;
    if (index.internalId() == kRootId) {
        text = &rootText;
    } else if (index.internalId() == kGroupId) {
        text = &groupOf(index)->signature;
        icon = GroupIcon;
    } else {
        const auto* g = static_cast<const Group*>(index.internalPointer());
        text = &g->files[static_cast<std::size_t>(index.row())];
        icon = FileIcon;
        isProtected = g->isProtected(static_cast<std::size_t>(index.row()));
    }
    switch (role) {
    case Qt::DisplayRole:
        return textFromBytes(*text);
    case IconIndexRole:
        return icon;
    case BytesRole:
        return byteArrayFrom(*text);
    case Qt::DecorationRole:
        // A protected file shows ProtectedFileIcon in place of its usual icon once the dialog has
        // supplied that icon; an index past the icon list gives no decoration.
        if (isProtected && ProtectedFileIcon < m_icons.size())
            return m_icons[ProtectedFileIcon];
        return icon < m_icons.size() ? m_icons[icon] : QVariant();
    case Qt::ToolTipRole:
        return isProtected ? QVariant(QString::fromLatin1(kProtectedHint)) : QVariant();
    case ProtectedRole:
        return isProtected;
    default:
        return {};
    }
}

Qt::ItemFlags DuplicateTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid node is enabled and selectable; none is editable or checkable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace mff
