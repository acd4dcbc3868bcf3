// The news feed download into its GUI element. It fetches nothing for now.
#include "natives.h"

void natives::getNews(const char *, const char *)
{
  not_available("get_news");
}
