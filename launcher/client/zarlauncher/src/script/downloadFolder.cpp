// Placement of the game's download folder when the launcher is installed as
// an application bundle. It changes nothing for now.
#include "natives.h"

void natives::determineDownloadFolder()
{
  not_available("determine_download_folder");
}
