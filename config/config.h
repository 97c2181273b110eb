// The installation configuration reader: Admin/Kestrion.xml under the installation directory
// into the settings record (config/settings.h), with the barcode models (config/barcode.h).
//
// Read once at start-up by the programs of the installation (the gateway does not). Records go
// to the diagnostics log under the module "comunwu", at level 8.
#pragma once

#include "config/barcode.h"
#include "config/path.h"
#include "config/settings.h"

struct XmlNode;

// Reads the installation directory from KESTRPATH ("C:\Kestrion" when unset) and the file
// "<directory>/Admin/Kestrion.xml" into the settings record, then hands the date mask and the
// database kind to the dates module. Returns 1. A file that is missing or not well formed ends
// the process: "Error: Malformed file <path> ." on standard error, exit status 1; so does a
// KESTRPATH longer than the 127 characters the installation directory holds.
//
// A second call resets the fields that a first read resets (the switches, the mail settings,
// the barcode models, the query blocks and a few more) and reads the file again; the other
// fields keep their values where the file is now silent. The named tax rates and the
// renumbering levels are replaced only when the file lists some.
int kestr_cnf();

// Reads the query blocks of one target element (`lector` or `usuari`; null leaves the blocks
// as they are): its child `insert` into par[0] and `update` into par[1]. Each block read is
// first emptied, then filled with the text of its `query` child (cut to 1,023 characters, tabs
// and line feeds turned to spaces) and the values of up to 64 `field` elements of its `fields`
// child, each cut to 6 characters.
void LeerSilcon(const XmlNode *elemento, KestrQueryBlock par[2]);
