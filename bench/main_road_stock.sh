#!/usr/bin/env bash
# The main road with the stock tools alone: the same pool and volume that the library builds for a hybrid pool on two
# blank disks of 6 GiB. Each disk gets the system's partition layout: partitions 1 and 2 join the system arrays, an
# extended partition 3 holds the data partition 5, and the partitions 5 are mirrored without a resync; the array
# carries a volume group with the logical volume of the volume, which gets a btrfs with its default subvolume,
# mounted at the volume path.
#
#   main_road_stock.sh DISK DISK SIZE_MIB MOUNT_PATH
set -euo pipefail

disks=("$1" "$2") size=$3 mount_path=$4
md=/dev/md9 vg=vgstock lv=volume_1

# Partition 1 of 2.4 GiB and partition 2 of 2 GiB at the system's offsets; partition 5 takes the rest.
layout='label: dos
start=2048, size=4980480, type=fd
start=4982528, size=4194304, type=fd
start=9437184, type=f
start=9453280, type=fd
'
for disk in "${disks[@]}"; do
  sfdisk -q "$disk" <<<"$layout" >/dev/null
done
for disk in "${disks[@]}"; do
  until [[ -b ${disk}5 ]]; do sleep 0.05; done
done

# The system arrays take the new disks' first two partitions.
for n in 0 1; do
  mdadm --quiet /dev/md$n --add "${disks[0]}$((n + 1))" "${disks[1]}$((n + 1))"
done

mdadm --create "$md" --quiet --run --level=1 --raid-devices=2 --metadata=1.2 --assume-clean "${disks[0]}5" "${disks[1]}5"
pvcreate -q -y "$md" >/dev/null
vgcreate -q -s 4M "$vg" "$md" >/dev/null
lvcreate -q -y -L "${size}M" -n "$lv" "$vg" >/dev/null
mkfs.btrfs -q -f "/dev/$vg/$lv" >/dev/null
mkdir -p "$mount_path"
mount "/dev/$vg/$lv" "$mount_path"
btrfs -q subvolume create "$mount_path/@orva" >/dev/null
subvolume=$(btrfs subvolume list "$mount_path" | awk '$NF == "@orva" { print $2 }')
btrfs subvolume set-default "$subvolume" "$mount_path"
umount "$mount_path"
mount -o ssd "/dev/$vg/$lv" "$mount_path"
