/*
** gsattr.h: the attribute walk shared by the graphics-state operators, and by
** the font (text) and image operators, which walk their lists the same way.
**
** Every handler walks attrList from the last entry to the first; each entry
** must name one of the handler's attributes with one of the data types that
** attribute takes. When an attribute comes more than once, the first entry
** (the one tested last) holds.
*/
#ifndef XL_GSTATE_GSATTR_H
#define XL_GSTATE_GSATTR_H

#include <array>
#include <cstdint>

#include "kernel.h"

struct GsAttrRule {
    uint16_t id;
    std::array<uint8_t, 4> tags;  /* accepted data-type tags; 0 ends the list */
    uint8_t typeKind;             /* kind under which a wrong type is refused */
};

/* found[i] receives the entry of rules[i], or null when it is absent.
** Returns 1, or 0 after recording IllegalAttribute (under SUBSYS_KERNEL) or
** IllegalAttributeDataType (under the rule's kind). */
int gs_WalkAttrs(const GsAttrRule *rules, int ruleCount, const AttributeEntry **found);

/* The one attribute of a single-attribute setter: MissingAttribute without
** any entry, else as gs_WalkAttrs. Null after recording the error. */
const AttributeEntry *gs_SingleAttr(const GsAttrRule &rule);

#endif
