/*
** gsattr.cpp: the attribute walk shared by the graphics-state operators.
*/
#include "gsattr.h"
#include "gsint.h"

static int AcceptsTag(const GsAttrRule &rule, uint8_t tag) {
    // A rule using all four tags has no closing 0, so the array's end stops the loop; tag 0 never
    // matches.
    for (uint8_t t : rule.tags) {
        if (t == 0) break;
        if (t == tag) return 1;
    }
    return 0;
}

int gs_WalkAttrs(const GsAttrRule *rules, int ruleCount, const AttributeEntry **found) {
    for (int r = 0; r < ruleCount; r++) found[r] = nullptr;
    // Keeps i inside attrList: a negative count walks nothing, a count above ATTR_LIST_SIZE is cut
    // to it.
    const int n = attrCount < 0 ? 0 : (attrCount > ATTR_LIST_SIZE ? ATTR_LIST_SIZE : attrCount);
    for (int i = n - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        int r = 0;
        while (r < ruleCount && rules[r].id != e.id) r++;
        if (r == ruleCount) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        if (!AcceptsTag(rules[r], e.tag))
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, rules[r].typeKind);
        // With one id at indexes 0 and 3, index 3 is stored first, then index 0 overwrites it.
        found[r] = &e;
    }
    return 1;
}

const AttributeEntry *gs_SingleAttr(const GsAttrRule &rule) {
    if (attrCount <= 0) {
        xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
        return nullptr;
    }
    const AttributeEntry *entry = nullptr;
    if (!gs_WalkAttrs(&rule, 1, &entry)) return nullptr;
    // Not null here: at least one entry was walked, and each had to match this rule.
    return entry;
}

int gs_BadValue(uint8_t kind) { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, kind); }
