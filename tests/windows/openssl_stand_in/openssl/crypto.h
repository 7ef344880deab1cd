#pragma once
// Included by the back end beside evp.h; the Windows branches need nothing from it.
