// Hyperlink checks: the protocol of a link text and the repair of texts that
// name a web address without a protocol.
#pragma once

#include "CAtlString.h"

enum tagURLPROTOCOLS {
    URLPROTOCOL_HTTP = 0,
    URLPROTOCOL_FILE = 1,
    URLPROTOCOL_MAILTO = 2,
    URLPROTOCOL_FTP = 3,
    URLPROTOCOL_GOPHER = 4,
    URLPROTOCOL_NNTP = 5,
    URLPROTOCOL_TELNET = 6,
    URLPROTOCOL_NEWS = 7,
    URLPROTOCOL_WAIS = 8,
    URLPROTOCOL_UNKNOWN = 9,
    URLPROTOCOL_HTTPS = 10,
    URLPROTOCOL_PROSPERO = 11
};

// The prefix written for a protocol ("http://" for any number not listed).
CAtlString GetAppropriateProtocol(int protocol);
// The protocol the lower-cased text starts with, or URLPROTOCOL_UNKNOWN.
tagURLPROTOCOLS GetUrlProtocol(const CAtlString& url);
// Not empty, a known protocol, and more than just that protocol's prefix.
bool IsValidURL(const CAtlString& url);
// Trims the text, turns backslashes into '/', and puts "http://" in front of
// a text that looks like a web address without a protocol. False when the
// text is empty, only a prefix, or cannot be a link.
bool MakeValidHyperlink(CAtlString& url);
