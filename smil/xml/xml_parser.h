// The XML parser component ('pars'/'xml '): callers register the vocabulary they understand and
// parse a text, read through a data reference, into a document record held in one block or into
// calls of their handlers. Its calls: host/interfaces/xmlparser_glue.h.
//
// The accepted text is a practical subset of XML: tags with attributes in double quotes (unquoted
// values with parse flag 2), empty-element tags, character data with the five predefined entities
// (and "&quote;") and numeric references, comments, CDATA sections, processing instructions and
// declarations. End tags match by prefix (an end tag whose name begins with the element's ends it);
// there is no validation and no DTD. UTF-16 text (detected from its first four bytes, with or
// without a byte-order mark) is read as UTF-8; UCS-4 and EBCDIC are refused with -8738.
#pragma once

#include "host/components/components.h"

VYStatus XMLParse_ComponentDispatch(ComponentParameters* params, void* storage);
extern const ComponentRegistration kXMLParserRegistration;
