// Shared materials: users that ask for the same description in one group get
// one material. Groups are numbered by their users and released together.
// A returned material carries only the group's reference: a caller that
// keeps it adds its own.
#pragma once

#include <generic/zar_tab.h>

class MaterialData;
class ShaderMaterial;

class SharedMaterials
{
public:
  struct Group
  {
    Tab<ShaderMaterial *> mats; // one reference each
    int id = -1;
    Group();
  };

  static void init_shared_materials();
  static void close_shared_materials();
  // Null for a description without class name (logged) or a class the dump lacks.
  static ShaderMaterial *get_mat(MaterialData &m, int group_id, bool = false);
  // `props` (ShaderMaterialProperties) stay the caller's.
  static ShaderMaterial *get_mat_native(const void *props, int group_id);
  // Call under the lock; -1 when absent and not created.
  static int find_group_idx(int group_id, bool create);
  static Group &find_group(int group_id);
  // Drops every material only the group holds; with drop_empty an emptied
  // group goes too.
  static void release_unused(int group_id, bool drop_empty);
  static void release_all(int group_id);
  static void release_all_groups();
  static void start_gather_new_mats() {}
  static void prebuild_shaders_for_new_mats() {}
};
