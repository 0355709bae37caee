#pragma once
// MG3CompositeImageReader: a generation-3 container of several images shown
// as one mosaic. Each member is placed by its georeferencing block; the
// reader is the stage manager of a mosaic filter over itself, which makes a
// member's reader when a strip first needs it and gives it back once idle,
// so a member reader lives only while strips need it. The composite takes
// the mosaic's size, pixel properties, magnification range and
// geo-coordinate as its own and reads through it. No exception leaves it:
// an LTUtilException gives its status, anything else 8.

#include <memory>
#include <vector>

#include "lti_mosaic_filter.h"
#include "lti_mrsid_image_reader_base.h"

namespace Rastrel {

class MG3FileSimpleContainer;

class MG3CompositeImageReader : public MrSIDImageReaderBase, public LTIImageStageManager {
 public:
  // Kinds of member.
  enum : lt_int32 { kMemberGeneration2 = 1, kMemberGeneration3 = 2 };

  // Neither the container nor the world-file stream is owned; the container
  // outlives the reader. Without ids the members are the container's image
  // list, in its order (the later member draws over the earlier).
  MG3CompositeImageReader(MG3FileSimpleContainer* container, const lt_uint32* ids, lt_uint32 count,
                          LTIOStreamInf* worldFileStream, int32_t usageOption1, int32_t usageOption2);
  ~MG3CompositeImageReader() override;

  // 50612: a member of another image type; 50206, 50207: a member whose
  // geo-coordinate has a zero or non-finite value; the statuses of the
  // container, the members and the mosaic.
  LT_STATUS initialize() override;
  LT_STATUS getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const override;
  // The composite has no file of its own.
  int64_t getFileSize() const override { return -1; }
  LT_STATUS getDimAtMagFloor(double dim, double mag, double& result) const override;
  LT_STATUS getDimAtMagCeil(double dim, double mag, double& result) const override;
  // Kept from the mosaic and the members: a member stopped half-way would
  // leave the mosaic's strips unfinished.
  void setInterruptDelegate(LTIInterruptCallback*) override {}
  uint32_t getStripHeight() const override { return LTIImageReader::getStripHeight(); }
  LT_STATUS setStripHeight(uint32_t stripHeight) override;
  LT_STATUS decodeBegin(const LTIScene& scene) override;
  LT_STATUS decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) override;
  LT_STATUS decodeEnd() override;
  // The most levels of the members made so far.
  uint8_t getNumLevels() const override { return m_maxLevels; }
  void getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const override;

  // The member readers, not yet initialised: a generation-3 reader over the
  // container, or a generation-2 reader over a sub-stream of the image's
  // embedded file (2010 when the container holds no such file).
  virtual LT_STATUS createMG2Image(lt_uint32 imageID, MrSIDImageReaderBase*& reader);
  virtual LT_STATUS createMG3Image(lt_uint32 imageID, MrSIDImageReaderBase*& reader);
  // Chooses the members' memory model from the plane sources' estimates.
  virtual LT_STATUS initializeImageTable();

  LT_STATUS createImageStage(uint32_t index, LTIImageStage*& stage) override;
  LT_STATUS releaseImageStage(uint32_t index, LTIImageStage* stage) override;

  // The ids of the container's images, ascending as unsigned values; every
  // generation-3 image's source must initialise. The container's stream is
  // open around the call.
  static LT_STATUS readImageDescs(MG3FileSimpleContainer& container, std::vector<lt_uint32>& ids);

  // The first usage option the members are made with: 2 when the
  // generation-3 members together would need more than 2^28 bytes and the
  // reader's own is 1.
  int32_t getMemberUsageOption1() const { return m_memberUsageOption1; }
  lt_uint32 getNumMembers() const { return static_cast<lt_uint32>(m_members.size()); }
  const LTIMosaicFilter* getMosaic() const { return m_mosaic.get(); }

 private:
  struct Member {
    lt_uint32 imageID = 0;
    lt_int32 kind = 0;
  };

  LT_STATUS setUp();
  LT_STATUS listMembers();
  LT_STATUS classifyMembers();
  LT_STATUS sumMemberMemory(lt_uint64& total);
  LT_STATUS makeMosaic();
  LT_STATUS makeMember(const Member& member, std::unique_ptr<MrSIDImageReaderBase>& reader);
  LT_STATUS placeMember(lt_uint32 imageID, MrSIDImageReaderBase& reader);

  MG3FileSimpleContainer* m_container;
  std::vector<Member> m_members;
  // Destroyed before the members' records and the container: it gives back
  // the members it still holds.
  std::unique_ptr<LTIMosaicFilter> m_mosaic;
  LTIOStreamInf* m_worldFileStream;
  uint8_t m_maxLevels = 0;
  int32_t m_memberUsageOption1;
};

}  // namespace Rastrel
