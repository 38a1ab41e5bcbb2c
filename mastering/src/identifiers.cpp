#include "mastering/src/identifiers.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/names.h"

namespace vexa::xvmas {
namespace {

struct Child {
    uint32_t index;     // in the entry table
    uint32_t position;  // 1-based, within its folder
    std::string component;
};

// One tree's names: the identifier under a naming (and whether the name alone gave the
// numbered form), the text readers tell identifiers apart by, and where the naming is kept.
struct TreeNames {
    std::string (*name)(const Context&, const Entry&, const Child&, Naming, bool* numbered);
    std::string (*identity)(std::string_view identifier);
    void (*keep)(Entry&, Naming);
};

const TreeNames kIsoNames{
    [](const Context& context, const Entry& entry, const Child& child, Naming naming,
       bool* numbered) {
        return isoName(child.component, !entry.folder, context.flags,
                       maxIsoIdentifier(context.layout.systemUse), naming, numbered);
    },
    isoIdentity,
    [](Entry& entry, Naming naming) {
        entry.number = naming.number;
        entry.isoNumbered = naming.numbered;
    },
};

const TreeNames kJolietNames{
    [](const Context& context, const Entry& entry, const Child& child, Naming naming, bool*) {
        return jolietName(child.component, !entry.folder,
                          maxJolietIdentifier(context.layout.systemUse), naming);
    },
    jolietIdentity,
    [](Entry& entry, Naming naming) {
        entry.jolietNumber = naming.number;
        entry.jolietNumbered = naming.numbered;
    },
};

void makeUnique(Context& context, const std::vector<Child>& children, const TreeNames& tree) {
    std::unordered_set<std::string> taken;
    std::vector<std::pair<const Child*, bool>> numbered;  // with whether the form is forced
    // Names that stand for themselves first, so that no numbered form takes one of them.
    for (const Child& child : children) {
        bool alreadyNumbered = false;
        std::string name = tree.name(context, context.entries[child.index], child,
                                     Naming{child.position, false}, &alreadyNumbered);
        if (!alreadyNumbered && taken.insert(tree.identity(name)).second) continue;
        numbered.emplace_back(&child, !alreadyNumbered);
    }
    for (auto [child, forced] : numbered) {
        Entry& entry = context.entries[child->index];
        Naming naming{child->position, forced};
        while (!taken.insert(tree.identity(tree.name(context, entry, *child, naming, nullptr)))
                    .second) {
            ++naming.number;
        }
        tree.keep(entry, naming);
    }
}

void makeFolderUnique(Context& context, const std::vector<Child>& children) {
    makeUnique(context, children, kIsoNames);
    if (context.joliet()) makeUnique(context, children, kJolietNames);
}

}  // namespace

int makeIdentifiersUnique(Context& context) {
    RecordReader reader(context.list);
    std::vector<std::vector<Child>> open;  // the children of the folders holding the entry
    for (size_t i = 0; i < context.entries.size(); ++i) {
        const Entry& entry = context.entries[i];
        while (open.size() > entry.depth) {
            makeFolderUnique(context, open.back());
            open.pop_back();
        }
        if (entry.depth > 0) {
            std::string_view path = reader.path(entry);
            if (path.empty() || open.size() != entry.depth) return XVMAS_ERR_WRITE;
            open.back().push_back(
                Child{uint32_t(i), entry.number, std::string(lastComponent(path))});
        }
        if (entry.folder) open.emplace_back();
    }
    while (!open.empty()) {
        makeFolderUnique(context, open.back());
        open.pop_back();
    }
    return XVMAS_OK;
}

}  // namespace vexa::xvmas
