// `xvcd cdtext UNIT`: the disc's CD-TEXT as lines of `title|performer|third`, the disc's line
// first, then one per track; nothing for a disc without CD-TEXT.
#include <cstdio>
#include <vector>

#include "tools/common/command.h"
#include "tools/xvcd/cd_text_lines.h"
#include "tools/xvcd/engine_access.h"

namespace vexa::tools {
namespace {

int cdtext(const Args& args) {
    if (args.size() != 1) return fail("usage: xvcd cdtext UNIT");
    EngineAccess xv;
    if (int e = xv.open(args[0])) return e;
    int32_t v[8];
    int32_t r = xv.proc<XvReadDiscLayoutProc>(XV_ORD_READ_DISC_LAYOUT)(
        xv.session(), xv.unit(), 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    if (r != XV_OK) return failWithEngine("the disc layout cannot be read", r);
    r = xv.proc<XvReadCdTextProc>(XV_ORD_READ_CD_TEXT)(xv.session(), xv.unit());
    if (r != XV_OK) return failWithEngine("the CD-TEXT cannot be read", r);
    std::vector<char> titles(XV_CDTEXT_LIST_BYTES), performers = titles, third = titles;
    r = xv.proc<XvGetCdTextProc>(XV_ORD_GET_CD_TEXT)(xv.session(), xv.unit(), titles.data(),
                                                     performers.data(), third.data());
    if (r != XV_OK) return failWithEngine("the CD-TEXT cannot be read", r);
    std::fputs(linesFromLists({titles.data(), performers.data(), third.data()}).c_str(), stdout);
    return 0;
}

Registration registration("xvcd", "cdtext", "UNIT", cdtext);

}  // namespace
}  // namespace vexa::tools
