// kodCodes: the texts behind the downloader's project states and error
// codes: the state names the local status page shows and the metric words
// the download statistics send.
#pragma once

// "Idle" to "Other"; "Other" for a value outside the states.
const char *kod_state_name(int state);
// "error.unknown" to "error.network"; "error.unknown" for any other code.
const char *kod_error_metric_word(int code);
