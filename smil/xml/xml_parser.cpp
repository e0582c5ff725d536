/*
 * Connects the XML parser component to the host: a registration record names the component and its
 * entry point, and a constant table maps selectors to the routines that do the work. A call
 * reaches the entry point as a parameter block plus the instance's storage, and the table decides
 * which routine receives it. No parsing or instance state lives here.
 */
#include "smil/xml/xml_parser.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/xmlparser_glue.h"
#include "smil/xml/xml_parser_routines.h"

namespace {

// A routine declared in xml_parser_routines.h becomes callable through the component only by a row
// here, so a new selector needs both.
constexpr SelectorEntry kXMLParseSelectors[] = {
    ROW(ComponentSetComponentProperty, XMLParse_SetComponentProperty),
    ROW(ComponentGetComponentProperty, XMLParse_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, XMLParse_GetComponentPropertyInfo),
    ROW(ComponentVersion, XMLParse_Version),
    CANDO,
    ROW(ComponentClose, XMLParse_Close),
    ROW(ComponentOpen, XMLParse_Open),
    ROW(XMLParseDataRef, XMLParse_DataRef),
    ROW(XMLParseFile, XMLParse_File),
    ROW(XMLParseDisposeXMLDoc, XMLParse_DisposeXMLDoc),
    ROW(XMLParseGetDetailedParseError, XMLParse_GetDetailedParseError),
    ROW(XMLParseAddElement, XMLParse_AddElement),
    ROW(XMLParseAddAttribute, XMLParse_AddAttribute),
    ROW(XMLParseAddMultipleAttributes, XMLParse_AddMultipleAttributes),
    ROW(XMLParseAddAttributeAndValue, XMLParse_AddAttributeAndValue),
    ROW(XMLParseAddMultipleAttributesAndValues, XMLParse_AddMultipleAttributesAndValues),
    ROW(XMLParseAddAttributeValueKind, XMLParse_AddAttributeValueKind),
    ROW(XMLParseAddNameSpace, XMLParse_AddNameSpace),
    ROW(XMLParseSetOffsetAndLimit, XMLParse_SetOffsetAndLimit),
    ROW(XMLParseSetEventParseRefCon, XMLParse_SetEventParseRefCon),
    ROW(XMLParseSetStartDocumentHandler, XMLParse_SetStartDocumentHandler),
    ROW(XMLParseSetEndDocumentHandler, XMLParse_SetEndDocumentHandler),
    ROW(XMLParseSetStartElementHandler, XMLParse_SetStartElementHandler),
    ROW(XMLParseSetEndElementHandler, XMLParse_SetEndElementHandler),
    ROW(XMLParseSetCharDataHandler, XMLParse_SetCharDataHandler),
    ROW(XMLParseSetPreprocessInstructionHandler, XMLParse_SetPreprocessInstructionHandler),
    ROW(XMLParseSetCommentHandler, XMLParse_SetCommentHandler),
    ROW(XMLParseSetCDataHandler, XMLParse_SetCDataHandler),
};
constexpr SelectorRange kXMLParseRanges[] = {{0x16}};
// Used as a template argument below, so it has to be a constant expression.
constexpr SelectorTable kXMLParseTable{kXMLParseSelectors, 13, kXMLParseRanges};

}  // namespace

// The storage arrives untyped; the routines in the table take it as their XMLParseGlobals.
VYStatus XMLParse_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kXMLParseTable>(params, storage);
}

const ComponentRegistration kXMLParserRegistration{
    .description = {kXMLParseComponentType, kXMLParserComponentSubType, kVistrelManufacturer, 0, 0},
    .entry = XMLParse_ComponentDispatch,
    .name = "XML Parser",
    .info = "Parses XML text into a document or into calls of the caller's handlers",
    .version = kXMLParserVersion,
    .sourceFolder = "smil/xml",
};
