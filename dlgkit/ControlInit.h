#pragma once
// Control-initialisation data of dialog templates: a resource of type 240
// with the template's id, holding one record per library control. Each
// record is: WORD control id, WORD message, DWORD byte count, then that many
// bytes; a WORD 0 ends the list. Records with kControlInitMessage carry a
// tag list such as "<MFCButton_Style>5</MFCButton_Style>".
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CWnd;

constexpr WORD kControlInitResourceType = 240;
constexpr WORD kControlInitMessage = 0x0401;

struct ControlInitRecord {
    int controlId = 0;
    WORD message = 0;
    std::string data;
};

// The records of template nIDTemplate in module; empty when it has none. A
// record that runs past the end of the resource ends the list.
std::vector<ControlInitRecord> ReadControlInitData(HMODULE module, UINT nIDTemplate);

// "<A>1</A><B>x</B>" -> {A: "1", B: "x"}. Text outside tags, and a tag
// without its closing tag, are skipped.
std::map<std::string, std::string> ParseTagList(const std::string& tags);

// A new object of the library control class a record is meant for, or null
// when the record names no class this library has.
std::unique_ptr<CWnd> CreateLibraryControl(const ControlInitRecord& record);
// Hands the record's settings to a control that understands them.
void ApplyLibraryControlInit(CWnd& control, const ControlInitRecord& record);
