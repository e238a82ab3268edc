// Rewriting of the client's private "tovik://" addresses inside the tags of
// a note's HTML.
//
// The scanner copies the HTML character by character and tracks two states:
// inside a tag (after "<", until the ">" that is not inside a quoted
// attribute value) and inside a quoted value (after a ' or ", until the same
// quote).  Inside a tag, every "tovik://" (compared without regard to case)
// starts an address that runs up to the quote that opened the value, or,
// unquoted, up to the next blank or the ">" that ends the tag.  The address
// is handed to the callback, and whatever text the callback leaves in its
// place is copied instead; the scan goes on after the address.  Text outside
// tags is copied unchanged.  The function keeps no state and may run on any
// thread (the sync threads rewrite notes with it before upload).
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

#include <functional>

using TTovikLinkCallback = std::function<void(PAttachNodeList AttachNodeList, QString &AUrl)>;

// Appends AHtml to AResult with every tovik address inside a tag replaced
// as ACallback says.
void ReplaceTovikLinks(PAttachNodeList AttachNodeList, const QString &AHtml, QString &AResult,
                       const TTovikLinkCallback &ACallback);
